#include "tests/standin/page/AnsweringPeer.h"
#include "tests/standin/page/PageBridge.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/Wait.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace velmora::test;

namespace {

QString changeLens(const QString& id) {
    return QStringLiteral("var event = new CustomEvent('changeLens', { detail: { data: '%1'}}); "
                          "window.dispatchEvent(event);")
        .arg(id);
}

// The page offers its canvas through the relay; a peer of the test's own answers and sees the look in
// the frames it decodes.
TEST(PageWebRtcTest, PageStreamsItsCanvasToAnAnsweringPeerThroughTheRelay) {
    StandinFixture standin;
    ASSERT_TRUE(standin.started());
    QMap<QString, QColor> colours;
    for (const QJsonValue& lens : standin.get(QUrl(standin.page() + QStringLiteral("config.json")))
                                      .json()[QStringLiteral("lenses")]
                                      .toArray())
        colours.insert(lens[QStringLiteral("id")].toString(),
                       QColor(lens[QStringLiteral("colour")].toString()));
    const QString clientId = QStringLiteral("8C0A7E52-3D1B-4F60-A9E4-2B7C1D0E5F36");

    QWebEngineProfile profile;
    QWebEngineView view;
    auto* page = new QWebEnginePage(&profile, &view);
    view.setPage(page);
    auto* bridge = new PageBridge(page);
    view.resize(1280, 720);
    view.show();
    view.load(QUrl(standin.page() + QStringLiteral("?len_id=%1&isArm=false").arg(clientId)));
    ASSERT_TRUE(bridge->waitForMessages(QStringLiteral("getAllLensesHandler")));
    // The peer asks to watch once: the page must be at the relay by then (its socket can come later than
    // its script on a loaded machine).
    ASSERT_TRUE(waitFor(
        [&] { return bridge->evaluate(QStringLiteral("window.velmoraStandin.registered")).toBool(); }));

    AnsweringPeer peer(standin.signaling(), clientId);
    for (const QString& lens : {QStringLiteral("lens-crimson"), QStringLiteral("lens-cobalt")}) {
        ASSERT_TRUE(colours.contains(lens));
        bridge->dispatch(changeLens(lens));
        EXPECT_TRUE(waitFor([&] { return peer.frames() > 10 && near(peer.centre(), colours[lens]); }, 90000))
            << lens.toStdString() << ": " << peer.frames() << " frames, centre "
            << peer.centre().name().toStdString() << ", page "
            << bridge->evaluate(QStringLiteral("window.velmoraStandin.connectionState"))
                   .toString()
                   .toStdString();
    }
    EXPECT_FALSE(peer.frameSize().isEmpty());
    EXPECT_EQ(bridge->evaluate(QStringLiteral("window.velmoraStandin.offers")).toInt(), 1);
    for (const auto& m : bridge->messagesNamed(QStringLiteral("debugSwiftHandler")))
        ADD_FAILURE() << m.body.toString().toStdString();
}

} // namespace
