#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace velmora::platform {

class DispatchQueue;

// What a properties answer tells of one installed copy of an extension.
struct SystemExtensionProperties {
    QString bundleIdentifier;
    QString bundleShortVersion;
    QString bundleVersion;
    QString url; // where the installed copy lives
    bool isEnabled = true;
    bool isAwaitingUserApproval = false;
    bool isUninstalling = false;
};

enum class SystemExtensionRequestResult { completed, willCompleteAfterReboot };
enum class SystemExtensionReplacementAction { cancel, replace };

// A refused or failed request, with the text the user is shown.
struct SystemExtensionError {
    int code = 0;
    QString localizedDescription;
};

class SystemExtensionRequest;

// Receives the answers to a request, on the queue the request names.
class SystemExtensionRequestDelegate {
public:
    virtual ~SystemExtensionRequestDelegate() = default;
    virtual SystemExtensionReplacementAction
    actionForReplacingExtension(SystemExtensionRequest& request, const SystemExtensionProperties& existing,
                                const SystemExtensionProperties& replacement) = 0;
    virtual void requestNeedsUserApproval(SystemExtensionRequest& request) = 0;
    virtual void requestDidFinishWithResult(SystemExtensionRequest& request,
                                            SystemExtensionRequestResult result) = 0;
    virtual void requestDidFailWithError(SystemExtensionRequest& request,
                                         const SystemExtensionError& error) = 0;
    virtual void requestFoundProperties(SystemExtensionRequest& request,
                                        const std::vector<SystemExtensionProperties>& properties) = 0;
};

// One activation, deactivation or properties request for an extension identifier. The delegate is held
// weakly through its QObject: answers to a delegate that is gone are dropped.
class SystemExtensionRequest : public std::enable_shared_from_this<SystemExtensionRequest> {
public:
    enum class Kind { activation, deactivation, properties };

    static std::shared_ptr<SystemExtensionRequest> activationRequest(const QString& identifier,
                                                                     DispatchQueue& queue);
    static std::shared_ptr<SystemExtensionRequest> deactivationRequest(const QString& identifier,
                                                                       DispatchQueue& queue);
    static std::shared_ptr<SystemExtensionRequest> propertiesRequest(const QString& identifier,
                                                                     DispatchQueue& queue);

    Kind kind() const { return kind_; }
    const QString& identifier() const { return identifier_; }
    void setDelegate(SystemExtensionRequestDelegate* delegate, QObject* lifetime);

    // The backend's answers. Each is delivered on the request's queue; `replacing` hands the delegate's
    // decision to `decided` there (replace when no delegate is left, as the request would otherwise hang).
    void answerReplacing(const SystemExtensionProperties& existing,
                         const SystemExtensionProperties& replacement,
                         std::function<void(SystemExtensionReplacementAction)> decided);
    void answerNeedsUserApproval();
    void answerFinished(SystemExtensionRequestResult result);
    void answerFailed(const SystemExtensionError& error);
    void answerFoundProperties(const std::vector<SystemExtensionProperties>& properties);

private:
    SystemExtensionRequest(Kind kind, QString identifier, DispatchQueue& queue);
    void deliver(std::function<void(SystemExtensionRequestDelegate&)> call);
    // A finished, failed or answered properties request leaves the manager.
    void release();

    Kind kind_;
    QString identifier_;
    DispatchQueue& queue_;
    SystemExtensionRequestDelegate* delegate_ = nullptr;
    QPointer<QObject> lifetime_;
};

// Carries out requests. The real one installs the extension as a user service; tests put in a scripted one.
class SystemExtensionBackend {
public:
    virtual ~SystemExtensionBackend() = default;
    virtual void perform(const std::shared_ptr<SystemExtensionRequest>& request) = 0;
};

// Where requests are submitted. Keeps each request until its last answer.
class SystemExtensionManager {
public:
    static SystemExtensionManager& shared();

    void submitRequest(const std::shared_ptr<SystemExtensionRequest>& request);
    // Replaces the backend (tests); null restores the user-service backend.
    void setBackend(std::shared_ptr<SystemExtensionBackend> backend);
    SystemExtensionBackend& backend();

    void release(SystemExtensionRequest* request);
    std::size_t pendingRequests() const { return pending_.size(); }

private:
    SystemExtensionManager();
    std::shared_ptr<SystemExtensionBackend> backend_;
    std::vector<std::shared_ptr<SystemExtensionRequest>> pending_;
};

} // namespace velmora::platform
