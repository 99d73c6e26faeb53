#include "app/core/rest/AmplitudeAgent.h"
#include "platform/foundation/AppConfig.h"
#include "tests/gallery/GalleryFiles.h"
#include "tests/gallery/GalleryHost.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/Wait.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// The events the analytics stand-in received, of one type, by their product id ("" when none).
QStringList productIds(const StandinFixture& standin, const QString& type) {
    // Arrival order is kept and an event without the property still adds an entry, so the list's
    // size is the number of events of that type.
    QStringList ids;
    for (const QJsonValue& e : standin.analyticsEvents()) {
        const QJsonObject event = e.toObject();
        if (event.value("event_type").toString() == type)
            ids << event.value("event_properties").toObject().value("product_id").toString();
    }
    return ids;
}

} // namespace

TEST(GalleryAnalytics, ShowingTheTabAndEachSavedNoticeAreReported) {
    StandinFixture standin;
    ASSERT_TRUE(standin.started());
    standin.writeConfig();
    platform::AppConfig::shared().reload();
    AmplitudeAgent::shared().setup();

    GalleryFiles files;
    const QUrl worn = files.photo("2026-04-01 12:00:09", 4242);
    files.ensure();
    const QUrl unnamed = QUrl::fromLocalFile(files.folder + "/imported.jpg");
    GalleryFiles::picture(Qt::gray).save(unnamed.toLocalFile(), "JPG");

    GalleryHost host;
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_TRUE(waitFor([&] { return standin.analyticsEvents().size() >= 1; }));
    EXPECT_EQ(productIds(standin, "desktop_gallery_click"), QStringList{""});

    // Each appearance of the notice reports once, with the id in the capture's name, 0 without one.
    GalleryVM* vm = host.view->viewModel();
    vm->savePhotoToDownloads(worn);
    ASSERT_TRUE(waitFor([&] { return productIds(standin, "desktop_ARsaved").size() == 1; }));
    // Takes the first notice down, so that the second save makes a new appearance instead of
    // meeting one still up.
    vm->setShowSavedAlert(false);
    vm->savePhotoToDownloads(unnamed);
    ASSERT_TRUE(waitFor([&] { return productIds(standin, "desktop_ARsaved").size() == 2; }));
    EXPECT_EQ(productIds(standin, "desktop_ARsaved"), (QStringList{"4242", "0"}));
}
