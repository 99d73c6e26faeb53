/*
 * Calls the view's and the page's decision functions directly, without loading a web page:
 * building the page address and the event scripts, judging whether a snapshot is frozen, and
 * deciding on permissions and on links that may open outside. Each test feeds in literal values or
 * small painted images and compares the answer, so the tests share no state and can run in any
 * order.
 */
#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/WebCameraPage.h"
#include "app/webcamera/WebView.h"
#include "platform/webengine/WebEngineSetup.h"
#include "tests/support/Wait.h"

#include <QPainter>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(WebCameraPageChecks, ThePageAddressCarriesOnlyAUuidAndTheArchitecture) {
    EXPECT_EQ(WebView::pageAddress("https://camera.example/", "4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7e", true),
              "https://camera.example/?len_id=4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7e&isArm=true");
    // Capital hex digits are accepted and reach the address unchanged, not lowered.
    EXPECT_EQ(WebView::pageAddress("https://camera.example/", "4F0C2D52-8A7E-4B36-9D0B-3F1E2A6C5D7E", false),
              "https://camera.example/?len_id=4F0C2D52-8A7E-4B36-9D0B-3F1E2A6C5D7E&isArm=false");
    // Each entry breaks the 8-4-4-4-12 form in one way, such as a digit too few or too many,
    // braces, no hyphens, or a g. The trailing newline matters because a regular expression ending
    // in $ can still match before it.
    for (const char* bad :
         {"", "4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7", "4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7e0",
          "4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7e\n", "{4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7e}",
          "4f0c2d528a7e4b369d0b3f1e2a6c5d7e", "4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7g"})
        EXPECT_FALSE(WebView::isCanonicalUuid(bad)) << bad;
    EXPECT_TRUE(WebView::isCanonicalUuid("4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7e"));
}

TEST(WebCameraPageChecks, EventScriptsCarryTheIdentifierAsAStringLiteral) {
    EXPECT_EQ(WebView::eventScript("removeLens"),
              "var event = new CustomEvent('removeLens'); window.dispatchEvent(event);");
    EXPECT_EQ(WebView::eventScript("changeLens", QStringLiteral("lens-1")),
              "var event = new CustomEvent('changeLens', { detail: { data: \"lens-1\"}}); "
              "window.dispatchEvent(event);");
    // The literal is in double quotes, so the single quote stays as it is, while the double quote,
    // backslash and newline are escaped. A raw newline would end the literal early and make the
    // script a syntax error.
    EXPECT_EQ(WebView::eventScript("changeLens", QStringLiteral("a'b\"c\\d\ne")),
              "var event = new CustomEvent('changeLens', { detail: { data: \"a'b\\\"c\\\\d\\ne\"}}); "
              "window.dispatchEvent(event);");
}

// One odd pixel at most, so a test can tell exactly which positions are read.
QImage picture(QSize size, std::optional<QPoint> odd = std::nullopt) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    if (odd)
        image.setPixel(*odd, qRgb(1, 2, 3));
    return image;
}

TEST(WebCameraPageChecks, APictureIsFrozenWhenItsFiveSamplesAgree) {
    // A view of 200 x 200 points is sampled at 5 from each corner and 70 below its middle.
    const QSize points(200, 200);
    EXPECT_TRUE(WebView::isStalledSnapshot(picture(points), points));
    EXPECT_TRUE(WebView::isStalledSnapshot(picture(points, QPoint(50, 50)), points));
    // With 200 points a side, 195 is 200 - 5 and 170 is 100 + 70; a difference at any one sample
    // is enough.
    for (QPoint p : {QPoint(5, 5), QPoint(195, 5), QPoint(5, 195), QPoint(195, 195), QPoint(100, 170)})
        EXPECT_FALSE(WebView::isStalledSnapshot(picture(points, p), points)) << p.x() << "," << p.y();
    // A snapshot drawn at twice the size is read at the matching pixels.
    EXPECT_FALSE(WebView::isStalledSnapshot(picture(points * 2, QPoint(200, 340)), points));
    // Point (100, 170) is read at pixel (200, 340) here, so an odd pixel at (100, 170) goes
    // unseen; reading without the scale would fail both checks.
    EXPECT_TRUE(WebView::isStalledSnapshot(picture(points * 2, QPoint(100, 170)), points));
    // A view too short for the centre sample reads nothing there, which differs from a white corner.
    EXPECT_FALSE(WebView::isStalledSnapshot(picture(QSize(200, 60)), QSizeF(200, 60)));
}

TEST(WebCameraPageChecks, OnlyTheCameraGoesToThePagesOwnOrigin) {
    // Declared before the page so that it is destroyed after it: a profile must outlive its pages.
    QWebEngineProfile profile;
    WebCameraPage page(&profile);
    page.setPageOrigin(QUrl("http://127.0.0.1:8123/?len_id=x"));
    using P = QWebEnginePage;
    struct Row {
        const char* origin;
        P::Feature feature;
        P::PermissionPolicy policy;
    };
    const Row rows[] = {
        {"http://127.0.0.1:8123", P::MediaVideoCapture, P::PermissionGrantedByUser},
        {"http://127.0.0.1:8123/", P::MediaVideoCapture, P::PermissionGrantedByUser},
        {"http://127.0.0.1:8123", P::MediaAudioCapture, P::PermissionDeniedByUser},
        {"http://127.0.0.1:8123", P::MediaAudioVideoCapture, P::PermissionDeniedByUser},
        {"http://127.0.0.1:8123", P::DesktopVideoCapture, P::PermissionDeniedByUser},
        {"http://127.0.0.1:8124", P::MediaVideoCapture, P::PermissionDeniedByUser},
        {"https://127.0.0.1:8123", P::MediaVideoCapture, P::PermissionDeniedByUser},
        {"http://localhost:8123", P::MediaVideoCapture, P::PermissionDeniedByUser},
    };
    for (const Row& r : rows)
        EXPECT_EQ(page.decidePermission(QUrl(r.origin), r.feature), r.policy) << r.origin << " " << r.feature;

    for (const char* out : {"https://a.example/x", "http://a.example", "mailto:a@b.example"})
        EXPECT_TRUE(WebCameraPage::mayOpenOutside(QUrl(out))) << out;
    // The blob address contains http, but its own scheme is blob, and that decides.
    for (const char* in :
         {"file:///etc/passwd", "javascript:alert(1)", "blob:http://127.0.0.1/x", "ftp://a", "smb://h/s", ""})
        EXPECT_FALSE(WebCameraPage::mayOpenOutside(QUrl(in))) << in;
}

} // namespace
} // namespace velmora
