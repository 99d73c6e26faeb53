#include "platform/foundation/NotificationCenter.h"
#include "tests/support/Wait.h"

#include <QObject>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Every look the catalogue posts arms a timer that tells the progress sheet to close ten seconds later, and
// the timer outlives the case (as the sheet it closes outlives the screen). Each case ends once the timers it
// armed have fired, so none lands in a later case's records, whichever suite that case belongs to.
class CloseTimers : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        if (context_)
            return;
        context_ = std::make_unique<QObject>();
        auto& center = velmora::platform::NotificationCenter::defaultCenter();
        for (const char* name : {"prepareToApplyLensNotification", "applyLensNotification"})
            center.addObserver(QString::fromLatin1(name), context_.get(), [this](const auto&) { ++armed_; });
        center.addObserver(QStringLiteral("toggleProgressWindowNotification"), context_.get(),
                           [this](const auto&) { ++fired_; });
    }
    void OnTestEnd(const testing::TestInfo& info) override {
        if (!velmora::test::waitFor([this] { return fired_ >= armed_; }, 60000))
            std::fprintf(stderr, "%s.%s left close timers that never fired: %d armed, %d fired\n",
                         info.test_suite_name(), info.name(), armed_, fired_);
    }

    // Made on the main thread with the first case, once the application object exists.
    std::unique_ptr<QObject> context_;
    int armed_ = 0;
    int fired_ = 0;
};

const bool appended = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new CloseTimers);
    return true;
}();

} // namespace
