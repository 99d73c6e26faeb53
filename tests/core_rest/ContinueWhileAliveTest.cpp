#include "app/core/rest/ContinueWhileAlive.h"

#include <QObject>
#include <QPromise>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>

using namespace velmora;

namespace {

struct Answer {
    const char* name;
    bool contextClosedFirst;
    bool answeredBeforeContinuing;
};

void PrintTo(const Answer& answer, std::ostream* out) {
    *out << answer.name;
}

class ContinueWhileAlive : public ::testing::TestWithParam<Answer> {};

// A screen closed while its request was out: Qt's own context continuation asserts in a debug build
// when the answer comes; this one skips the step and still finishes its future.
TEST_P(ContinueWhileAlive, RunsOnlyWhileTheContextLivesAndAlwaysFinishes) {
    const Answer answer = GetParam();
    QPromise<int> request;
    QPromise<void> voidRequest;
    request.start();
    voidRequest.start();
    if (answer.answeredBeforeContinuing) {
        request.addResult(42);
        request.finish();
        voidRequest.finish();
    }

    auto context = std::make_unique<QObject>();
    std::optional<int> got;
    int voidRuns = 0;
    QFuture<void> step = continueWhileAlive(request.future(), context.get(), [&](int value) { got = value; });
    QFuture<void> voidStep = continueWhileAlive(voidRequest.future(), context.get(), [&] { ++voidRuns; });
    if (answer.contextClosedFirst)
        context.reset();
    if (!answer.answeredBeforeContinuing) {
        request.addResult(42);
        request.finish();
        voidRequest.finish();
    }

    EXPECT_TRUE(step.isFinished());
    EXPECT_TRUE(voidStep.isFinished());
    const bool shouldRun = !answer.contextClosedFirst || answer.answeredBeforeContinuing;
    EXPECT_EQ(got, shouldRun ? std::optional<int>(42) : std::nullopt);
    EXPECT_EQ(voidRuns, shouldRun ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, ContinueWhileAlive,
                         ::testing::Values(Answer{"ContextAlive", false, false},
                                           Answer{"ContextClosedBeforeTheAnswer", true, false},
                                           Answer{"AnsweredBeforeContinuing", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A request given up (its promise dropped unfinished) cancels the step without running it.
TEST(ContinueWhileAliveCancel, ARequestGivenUpRunsNothing) {
    QObject context;
    bool ran = false;
    QFuture<void> step;
    {
        QPromise<int> request;
        request.start();
        step = continueWhileAlive(request.future(), &context, [&](int) { ran = true; });
    }
    EXPECT_TRUE(step.isFinished());
    EXPECT_FALSE(ran);
}

} // namespace
