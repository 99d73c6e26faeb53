/*
 * Carries a request from its submitter to a backend and brings the answers back to the delegate on
 * the request's queue. The manager holds a submitted request in its pending list and hands it to
 * the current backend, which calls the answer methods. Each answer is queued together with a
 * reference to the request. A finished, failed or properties answer also queues the request's
 * removal from the pending list, while the approval and replacement answers leave it there.
 */
#include "platform/systemextensions/SystemExtensionRequest.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/systemextensions/UserServiceExtensionBackend.h"

#include <algorithm>

namespace velmora::platform {

// The queue is held by reference, so it must outlive the request and each answer still to be
// queued.
SystemExtensionRequest::SystemExtensionRequest(Kind kind, QString identifier, DispatchQueue& queue)
    : kind_(kind), identifier_(std::move(identifier)), queue_(queue) {}

std::shared_ptr<SystemExtensionRequest> SystemExtensionRequest::activationRequest(const QString& identifier,
                                                                                  DispatchQueue& queue) {
    return std::shared_ptr<SystemExtensionRequest>(
        new SystemExtensionRequest(Kind::activation, identifier, queue));
}

std::shared_ptr<SystemExtensionRequest> SystemExtensionRequest::deactivationRequest(const QString& identifier,
                                                                                    DispatchQueue& queue) {
    return std::shared_ptr<SystemExtensionRequest>(
        new SystemExtensionRequest(Kind::deactivation, identifier, queue));
}

std::shared_ptr<SystemExtensionRequest> SystemExtensionRequest::propertiesRequest(const QString& identifier,
                                                                                  DispatchQueue& queue) {
    return std::shared_ptr<SystemExtensionRequest>(
        new SystemExtensionRequest(Kind::properties, identifier, queue));
}

// Both pointers must be set for answers to arrive. `lifetime` should be the object whose
// destruction ends the delegate, since only that one is tracked; the delegate itself is a raw
// pointer.
void SystemExtensionRequest::setDelegate(SystemExtensionRequestDelegate* delegate, QObject* lifetime) {
    delegate_ = delegate;
    lifetime_ = lifetime;
}

// The queued call holds `self`, which keeps the request alive and makes the plain `this` captured
// by the answer methods valid. The delegate is checked when the call runs, not when it is queued,
// so one destroyed in between is skipped.
void SystemExtensionRequest::deliver(std::function<void(SystemExtensionRequestDelegate&)> call) {
    auto self = shared_from_this();
    queue_.async([self, call = std::move(call)] {
        if (self->delegate_ && self->lifetime_)
            call(*self->delegate_);
    });
}

// Queued behind the final answer instead of done at once, so on a queue that runs in order the
// delegate hears the answer while the request still counts as pending.
void SystemExtensionRequest::release() {
    auto self = shared_from_this();
    queue_.async([self] { SystemExtensionManager::shared().release(self.get()); });
}

void SystemExtensionRequest::answerReplacing(const SystemExtensionProperties& existing,
                                             const SystemExtensionProperties& replacement,
                                             std::function<void(SystemExtensionReplacementAction)> decided) {
    auto self = shared_from_this();
    queue_.async([self, existing, replacement, decided = std::move(decided)] {
        SystemExtensionReplacementAction action = SystemExtensionReplacementAction::replace;
        if (self->delegate_ && self->lifetime_)
            action = self->delegate_->actionForReplacingExtension(*self, existing, replacement);
        if (decided)
            decided(action);
    });
}

// No release here: approval is an intermediate state and a final answer is still expected.
void SystemExtensionRequest::answerNeedsUserApproval() {
    deliver([this](SystemExtensionRequestDelegate& d) { d.requestNeedsUserApproval(*this); });
}

void SystemExtensionRequest::answerFinished(SystemExtensionRequestResult result) {
    deliver(
        [this, result](SystemExtensionRequestDelegate& d) { d.requestDidFinishWithResult(*this, result); });
    release();
}

void SystemExtensionRequest::answerFailed(const SystemExtensionError& error) {
    deliver([this, error](SystemExtensionRequestDelegate& d) { d.requestDidFailWithError(*this, error); });
    release();
}

void SystemExtensionRequest::answerFoundProperties(const std::vector<SystemExtensionProperties>& properties) {
    deliver([this, properties](SystemExtensionRequestDelegate& d) {
        d.requestFoundProperties(*this, properties);
    });
    release();
}

SystemExtensionManager::SystemExtensionManager() = default;

SystemExtensionManager& SystemExtensionManager::shared() {
    static SystemExtensionManager manager;
    return manager;
}

void SystemExtensionManager::setBackend(std::shared_ptr<SystemExtensionBackend> backend) {
    backend_ = std::move(backend);
}

// The default backend is made on first use, so after setBackend(nullptr) the next call here
// creates a new one.
SystemExtensionBackend& SystemExtensionManager::backend() {
    if (!backend_)
        backend_ = std::make_shared<UserServiceExtensionBackend>();
    return *backend_;
}

void SystemExtensionManager::submitRequest(const std::shared_ptr<SystemExtensionRequest>& request) {
    if (!request)
        return;
    // Added before perform, because a backend may give its final answer from within that call.
    pending_.push_back(request);
    // Keeps the backend alive for the request even when a test swaps it meanwhile.
    backend();
    auto backend = backend_;
    backend->perform(request);
}

// Matches by address and removes every entry for that request; one that is not pending changes
// nothing.
void SystemExtensionManager::release(SystemExtensionRequest* request) {
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [request](const auto& r) { return r.get() == request; }),
                   pending_.end());
}

} // namespace velmora::platform
