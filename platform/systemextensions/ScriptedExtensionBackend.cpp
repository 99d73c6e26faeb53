#include "platform/systemextensions/ScriptedExtensionBackend.h"

namespace velmora::platform {

void ScriptedExtensionBackend::perform(const std::shared_ptr<SystemExtensionRequest>& request) {
    performed.emplace_back(request->kind(), request->identifier());
    for (const Answer& answer : script[request->kind()]) {
        switch (answer.kind) {
        case Answer::Kind::needsApproval:
            request->answerNeedsUserApproval();
            break;
        case Answer::Kind::replacing:
            request->answerReplacing(
                answer.existing, answer.replacement,
                [this](SystemExtensionReplacementAction action) { decisions.push_back(action); });
            break;
        case Answer::Kind::finished:
            request->answerFinished(answer.result);
            break;
        case Answer::Kind::failed:
            request->answerFailed(answer.error);
            break;
        case Answer::Kind::foundProperties:
            request->answerFoundProperties(answer.properties);
            break;
        }
    }
}

} // namespace velmora::platform
