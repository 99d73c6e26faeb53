#pragma once

#include "platform/systemextensions/SystemExtensionRequest.h"

#include <map>
#include <vector>

namespace velmora::platform {

// The layer's test backend: answers each kind of request with a scripted sequence, including the answers
// a user-service install never gives (approval needed).
class ScriptedExtensionBackend : public SystemExtensionBackend {
public:
    struct Answer {
        enum class Kind { needsApproval, replacing, finished, failed, foundProperties } kind;
        SystemExtensionProperties existing;
        SystemExtensionProperties replacement;
        SystemExtensionRequestResult result = SystemExtensionRequestResult::completed;
        SystemExtensionError error;
        std::vector<SystemExtensionProperties> properties;

        static Answer needsApproval() { return Answer{Kind::needsApproval, {}, {}, {}, {}, {}}; }
        static Answer replacing(SystemExtensionProperties existing, SystemExtensionProperties replacement) {
            return Answer{Kind::replacing, std::move(existing), std::move(replacement), {}, {}, {}};
        }
        static Answer finished(SystemExtensionRequestResult result) {
            return Answer{Kind::finished, {}, {}, result, {}, {}};
        }
        static Answer failed(SystemExtensionError error) {
            return Answer{Kind::failed, {}, {}, {}, std::move(error), {}};
        }
        static Answer found(std::vector<SystemExtensionProperties> properties) {
            return Answer{Kind::foundProperties, {}, {}, {}, {}, std::move(properties)};
        }
    };

    std::map<SystemExtensionRequest::Kind, std::vector<Answer>> script;
    // What was asked: kind and identifier of every request, and the delegate's replacement decisions.
    std::vector<std::pair<SystemExtensionRequest::Kind, QString>> performed;
    std::vector<SystemExtensionReplacementAction> decisions;

    ScriptedExtensionBackend() = default;
    ~ScriptedExtensionBackend() override;
    ScriptedExtensionBackend(const ScriptedExtensionBackend&) = delete;
    ScriptedExtensionBackend& operator=(const ScriptedExtensionBackend&) = delete;

    void perform(const std::shared_ptr<SystemExtensionRequest>& request) override;

private:
    // Requests whose script ended without a last answer (approval needed and nothing after it).
    std::vector<std::weak_ptr<SystemExtensionRequest>> unanswered_;
};

} // namespace velmora::platform
