#include "app/core/rest/SharedUserDefaults.h"
#include "platform/foundation/Folders.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

using velmora::SharedUserDefaults;

namespace {
QString suitePath() {
    return velmora::platform::Folders::config() + "/group.velmoracamera.conf";
}

// Each case starts without the suite, as a first start has it; one case leaves a folder in its place.
class SharedSuite : public ::testing::Test {
protected:
    void SetUp() override { removeSuite(); }
    void TearDown() override { removeSuite(); }
    static void removeSuite() {
        QDir(suitePath()).removeRecursively();
        QFile::remove(suitePath());
    }
};
} // namespace

TEST_F(SharedSuite, CreatesMissingKeysOnceAndNeverReplacesThem) {
    SharedUserDefaults::registerDefaults();
    auto suite = SharedUserDefaults::suite();
    ASSERT_TRUE(suite);
    const QString id = suite->stringForKey("webRtcClientId");
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_EQ(suite->object("startCameraOnLaunch"), QVariant(true));

    // A later launch keeps the identifier and a choice switched off.
    suite->set("startCameraOnLaunch", false);
    SharedUserDefaults::registerDefaults();
    auto again = SharedUserDefaults::suite();
    EXPECT_EQ(again->stringForKey("webRtcClientId"), id);
    EXPECT_EQ(again->object("startCameraOnLaunch"), QVariant(false));

    // A value of another type is still a value: it stays.
    again->set("webRtcClientId", qint64(7));
    SharedUserDefaults::registerDefaults();
    EXPECT_EQ(SharedUserDefaults::suite()->object("webRtcClientId"), QVariant(qint64(7)));
}

TEST_F(SharedSuite, ToggleStoresAndReturnsTheNegatedChoice) {
    SharedUserDefaults::registerDefaults();
    const std::vector<bool> expected{false, true, false};
    for (bool value : expected) {
        const auto result = SharedUserDefaults::toggleStartCameraOnLaunch();
        EXPECT_TRUE(result.stored);
        EXPECT_EQ(result.value, value);
        EXPECT_EQ(SharedUserDefaults::suite()->object("startCameraOnLaunch"), QVariant(value));
    }
}

TEST_F(SharedSuite, AnAbsentChoiceTogglesToTrue) {
    // The extension reads an absent key as false, so the first toggle switches it on.
    const auto result = SharedUserDefaults::toggleStartCameraOnLaunch();
    EXPECT_TRUE(result.stored);
    EXPECT_TRUE(result.value);
}

TEST_F(SharedSuite, ASuiteThatCannotBeOpenedChangesNothingAndSaysSo) {
    // Tests run as root, so a folder where the file should be is what makes the suite unusable.
    ASSERT_TRUE(QDir().mkpath(suitePath()));
    EXPECT_FALSE(SharedUserDefaults::suite());
    SharedUserDefaults::registerDefaults();
    EXPECT_TRUE(SharedUserDefaults::startCameraOnLaunch());
    const auto result = SharedUserDefaults::toggleStartCameraOnLaunch();
    EXPECT_FALSE(result.stored);
    EXPECT_TRUE(result.value);
    EXPECT_TRUE(QFileInfo(suitePath()).isDir());
}
