/*
 * Tests the comparison of version numbers and the update sheet that depends on it. Each sheet case
 * scripts the version answer on the loopback server, runs a check through the real network client,
 * and looks at a small host window with a coloured page in it. When the answer names a newer
 * version, the sheet takes the page's place; otherwise the page stays. Version "1.0" also sends a
 * signed-in user back to the guest session.
 */
#include "app/account/UserService.h"
#include "app/mainwindow/version/AppVersionCheck.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/core_rest/RestFixture.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QMovie>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTest>

using namespace velmora;
using namespace velmora::test;
using Reply = LoopbackServer::Reply;

namespace {

TEST(VersionCompareTest, NumberByNumber) {
    // Parts compare as numbers, so 1.9 is below 1.10 although it sorts after it as text. Missing
    // parts count as zero, which makes 2.0.0 equal to 2, an empty version is below 1.0, and a
    // trailing letter still decides between 1.2b and 1.2a.
    const std::vector<std::tuple<QString, QString, int>> cases = {
        {"1.2", "1.2", 0},    {"1.3", "1.2", 1}, {"1.2", "1.3", -1}, {"1.9", "1.10", -1},
        {"1.2", "1.2.1", -1}, {"", "1.0", -1},   {"2.0.0", "2", 0},  {"1.2b", "1.2a", 1},
    };
    for (const auto& [a, b, expected] : cases)
        EXPECT_EQ(compareVersions(a, b), expected) << a.toStdString() << " vs " << b.toStdString();
}

// The phone versions are higher than any local version used here, so a check that read the wrong
// key would show a sheet where none is expected.
QByteArray configBody(const QString& mac) {
    return QStringLiteral(R"({"ios_version": "9.9", "android_version": "8.8", "macos_version": "%1"})")
        .arg(mac)
        .toUtf8();
}

class VersionUpdateTest : public RestFixture {
protected:
    void SetUp() override {
        RestFixture::SetUp();
        host.resize(1280, 800);
        page = new QWidget(&host);
        page->setObjectName("pageView");
        // Fills the host to the right of a 240 pixel strip, since 240 + 1040 = 1280. Its centre is
        // (760, 400), where the sheet must be centred later.
        page->setGeometry(240, 0, 1040, 800);
        page->setStyleSheet("background-color: #3a6ea5;");
        page->setAttribute(Qt::WA_StyledBackground);
        host.setStyleSheet("background-color: #e4e4e4;");
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    // Runs one check against the API's answer; gives back whether the sheet was shown.
    bool check(const QString& local, const Reply& answer) {
        server.script("/v2/core/mobile_app_config/", {answer});
        AppVersionCheck versionCheck(service, &host, local);
        versionCheck.setPageView(page);
        // Stays empty until the check reports, which keeps "not finished" apart from "finished
        // without a sheet".
        std::optional<bool> shown;
        QObject::connect(&versionCheck, &AppVersionCheck::checkFinished, [&](bool s) { shown = s; });
        versionCheck.checkAppVersion();
        // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
        // On a timeout the failure is recorded and the caller gets false.
        EXPECT_TRUE(waitFor([&] { return shown.has_value(); }));
        return shown.value_or(false);
    }

    QWidget host;
    // Owned by the host as its child widget, so it is not deleted here.
    QWidget* page = nullptr;
    UserService service{std::make_shared<Networker>()};
};

TEST_F(VersionUpdateTest, NoSheetUnlessTheApiNamesANewerVersion) {
    EXPECT_FALSE(check("1.2", Reply{200, configBody("1.2")}));
    EXPECT_FALSE(check("1.3", Reply{200, configBody("1.2")}));
    EXPECT_FALSE(check("1.10", Reply{200, configBody("1.9")}));
    // Without a macos_version there is nothing to compare, and in the next line the failed status
    // counts even though the body names a newer version.
    EXPECT_FALSE(check("1.2", Reply{200, R"({"ios_version": "9", "android_version": "9"})"}));
    EXPECT_FALSE(check("1.2", Reply{500, configBody("1.3")}));
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(host.findChild<QQuickWidget*>("hostVersionView"), nullptr);
}

TEST_F(VersionUpdateTest, OlderVersionShowsTheSheetAndUpdateAsksForTheRemoval) {
    UserSessionManager::shared().setTokens(
        TokenConvertModel{"UserAccess0123456789", 60, "Bearer", "s", "UserRefresh0123456789"});
    bool hitTestingOff = false;
    QObject context;
    platform::NotificationCenter::defaultCenter().addObserver(
        "viewHitTestingStateUpdate", &context,
        [&](const platform::Notification& n) { hitTestingOff = !std::any_cast<bool>(n.object); });

    server.script("/v2/core/mobile_app_config/", {Reply{200, configBody("1.10")}});
    AppVersionCheck versionCheck(service, &host, "1.9");
    versionCheck.setPageView(page);
    int updates = 0;
    QObject::connect(&versionCheck, &AppVersionCheck::updateRequested, [&] { ++updates; });
    versionCheck.checkAppVersion();
    // The notification carries whether the page accepts clicks; false is taken as the sign that
    // the sheet is up.
    ASSERT_TRUE(waitFor([&] { return hitTestingOff; }));

    auto* sheet = qobject_cast<QQuickWidget*>(versionCheck.hostVersionView());
    ASSERT_NE(sheet, nullptr);
    // The root object is null when the QML did not load, and the first QML error is then printed.
    ASSERT_NE(sheet->rootObject(), nullptr) << sheet->errors().value(0).toString().toStdString();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(page->isVisible());
    // Compared as QRectF because the centre of an integer QRect is rounded and could hide or
    // invent half a pixel.
    EXPECT_EQ(QRectF(sheet->geometry()).center(), QRectF(page->geometry()).center());
    // Signed-in users on versions other than "1.0" stay signed in.
    EXPECT_TRUE(UserSessionManager::shared().realUser());

    QMovie movie(":/app/Lookloading.gif");
    EXPECT_TRUE(movie.isValid());
    EXPECT_GT(movie.frameCount(), 1);

    QDir().mkpath(VELMORA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(waitFor([&] {
        QImage shot = host.grab().toImage();
        return shot.pixelColor(sheet->geometry().center()) != QColor("#3a6ea5");
    }));
    EXPECT_TRUE(host.grab().save(VELMORA_BINARY_DIR "/screenshots/update-sheet.png"));

    auto* button = sheet->rootObject()->findChild<QQuickItem*>("updateButton");
    ASSERT_NE(button, nullptr);
    // A click needs widget coordinates, so the button's middle is mapped to the scene, which the
    // QQuickWidget shows from its own top left corner.
    QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(sheet, Qt::LeftButton, {}, centre.toPoint());
    ASSERT_TRUE(waitFor([&] { return updates == 1; }));
}

TEST_F(VersionUpdateTest, VersionOnePointZeroReturnsToTheGuestSessionFirst) {
    UserSessionManager::shared().setTokens(
        TokenConvertModel{"UserAccess0123456789", 60, "Bearer", "s", "UserRefresh0123456789"});
    ASSERT_TRUE(check("1.0", Reply{200, configBody("1.1")}));
    EXPECT_FALSE(UserSessionManager::shared().realUser());
    EXPECT_EQ(UserSessionManager::shared().accessToken(), guestAccess);
}

} // namespace
