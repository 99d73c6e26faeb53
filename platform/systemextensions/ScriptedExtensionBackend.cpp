/*
 * Answers each request from the script stored for its kind, in order, and records what was asked
 * and decided. A request whose script holds no final answer is remembered weakly, and the
 * destructor takes it out of the shared manager.
 */
#include "platform/systemextensions/ScriptedExtensionBackend.h"

#include <algorithm>

namespace velmora::platform {

// Nothing answers a request this backend left open once it is gone: the manager lets go of it, so it does
// not count as pending for whatever runs next.
ScriptedExtensionBackend::~ScriptedExtensionBackend() {
    for (const auto& open : unanswered_)
        if (const auto request = open.lock())
            SystemExtensionManager::shared().release(request.get());
}

void ScriptedExtensionBackend::perform(const std::shared_ptr<SystemExtensionRequest>& request) {
    performed.emplace_back(request->kind(), request->identifier());
    // Indexing adds an empty script for a kind nobody scripted; such a request gets no answer and
    // stays pending.
    const auto& answers = script[request->kind()];
    const bool lastAnswerGiven = std::any_of(answers.begin(), answers.end(), [](const Answer& a) {
        return a.kind == Answer::Kind::finished || a.kind == Answer::Kind::failed ||
               a.kind == Answer::Kind::foundProperties;
    });
    if (!lastAnswerGiven)
        unanswered_.push_back(request);
    for (const Answer& answer : answers) {
        switch (answer.kind) {
        case Answer::Kind::needsApproval:
            request->answerNeedsUserApproval();
            break;
        case Answer::Kind::replacing:
            // The decision is recorded when the request's queue runs the callback, so `decisions`
            // may still be empty when this call returns.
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
