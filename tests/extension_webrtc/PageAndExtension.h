#pragma once

#include "platform/foundation/UserDefaults.h"
#include "tests/extension/ExtensionTestSupport.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/Wait.h"

#include <QColor>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>
#include <memory>

namespace velmora::test {

// The stand-in page in the web engine, the extension program on a private PipeWire and the application's side
// of the bus: the whole road of a look to a camera client, for the cases that follow it there.
class PageAndExtension : public ::testing::Test {
protected:
    explicit PageAndExtension(QString clientId) : clientId(std::move(clientId)) {}

    void SetUp() override {
        ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString();
        ASSERT_TRUE(standin.started());
        standin.writeConfig();
        suite = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
        ASSERT_TRUE(suite);
        suite->set(QStringLiteral("webRtcClientId"), clientId);
    }
    void TearDown() override {
        // The page must go before the profile it was made with, which is a member and dies after
        // this. Deleting null is fine when a case opened no page.
        delete page;
        if (program.state() != QProcess::NotRunning) {
            // Asks the program to end and gives it ten seconds before killing it; the last wait
            // collects it in either case. PipeWire stops only afterwards, so the program does not
            // lose its server while shutting down.
            program.terminate();
            if (!program.waitForFinished(10000))
                program.kill();
            program.waitForFinished();
        }
        pipewire.stop();
    }

    void startExtension() {
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(VELMORA_BINARY_DIR "/bin/VelmoraCameraExtension"), {});
        ASSERT_TRUE(program.waitForStarted());
        // A started process has not yet published its camera, so the helper also waits for the
        // node to appear.
        ASSERT_TRUE(PipeWireFixture::waitForNode(QStringLiteral("velmora-camera")));
    }

    // Sends the lens event anew on each try until the page reports that lens as worn, for up to a
    // minute. An event sent before the page listens is lost, and the next try makes up for it.
    void wear(const QString& lensId) {
        ASSERT_TRUE(waitFor(
            [&] {
                // runJavaScript answers later, through the event loop, so the inner wait runs
                // until the callback has set done.
                bool worn = false, done = false;
                page->runJavaScript(
                    QStringLiteral("(function(){window.dispatchEvent(new CustomEvent('changeLens',"
                                   "{detail:{data:'%1'}}));"
                                   "return window.velmoraStandin && window.velmoraStandin.worn;})()")
                        .arg(lensId),
                    [&](const QVariant& result) {
                        worn = result.toString() == lensId;
                        done = true;
                    });
                waitFor([&] { return done; }, 10000);
                return worn;
            },
            60000));
    }

    void openPageWearing(const QString& lensId) {
        page = new QWebEnginePage(&profile);
        bool loaded = false;
        // Only for this load: the page lives on and loads again, and this function's flag does not.
        const QMetaObject::Connection connection =
            QObject::connect(page, &QWebEnginePage::loadFinished, page, [&](bool ok) { loaded = ok; });
        // The guard also covers the early return of the assertion below, so the lambda cannot
        // write to loaded after this function has ended.
        const auto forget = qScopeGuard([&] { QObject::disconnect(connection); });
        page->load(QUrl(standin.page() + QStringLiteral("?len_id=%1&isArm=true").arg(clientId)));
        ASSERT_TRUE(waitFor([&] { return loaded; }, 60000));
        // The look goes on once the page knows its lenses.
        wear(lensId);
    }

    QColor lensColour(const QString& lensId) {
        const QJsonArray lenses = standin.get(QUrl(standin.page() + QStringLiteral("config.json")))
                                      .json()[QStringLiteral("lenses")]
                                      .toArray();
        for (const auto& lens : lenses)
            if (lens[QStringLiteral("id")].toString() == lensId)
                return QColor(lens[QStringLiteral("colour")].toString());
        return {};
    }

    const QString clientId;
    PipeWireFixture pipewire;
    StandinFixture standin;
    AppSide app;
    std::unique_ptr<platform::UserDefaults> suite;
    QProcess program;
    QWebEngineProfile profile;
    // A plain pointer because TearDown deletes it by hand, ahead of profile.
    QWebEnginePage* page = nullptr;
};

} // namespace velmora::test
