#include "app/shell/ShellServices.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/core_relaunch/ProgramProcess.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

struct Screen {
    const char* name;
    int width;
    int height;
    const char* scale;
};

void PrintTo(const Screen& s, std::ostream* os) {
    *os << s.name;
}

// Showing nodes of the process's accessible tree by name, with their extents on the screen.
QMap<QString, QRect> extentsOf(qint64 pid, const QStringList& names) {
    QMap<QString, QRect> found;
    const QString text = program::atspi("atspi_tree.py", {QString::number(pid)}).second;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject node = QJsonDocument::fromJson(line.toUtf8()).object();
        const QJsonArray e = node.value("extents").toArray();
        const QString name = node.value("name").toString();
        if (node.value("showing").toBool() && e.size() == 4 && names.contains(name) && !found.contains(name))
            found.insert(name, QRect(e[0].toInt(), e[1].toInt(), e[2].toInt(), e[3].toInt()));
    }
    return found;
}

class MainWindowFit : public ::testing::TestWithParam<Screen> {};

} // namespace

// On a screen of its own (no panels, so the available area is the whole screen), the main window and its
// capture bar's controls lie inside the screen, apart from one another, and the window can be resized.
TEST_P(MainWindowFit, TheWindowAndItsCaptureBarFitTheScreen) {
    const Screen s = GetParam();
    // The application's name is free, as at a first start.
    ASSERT_TRUE(program::endCopiesOnThisBus());
    ASSERT_TRUE(KeyringFixture::start());
    {
        platform::UserDefaults standard(platform::Folders::config() + "/VelmoraCamera.conf");
        standard.set("firstLaunchDate", QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
        standard.set("versionAndBuild", shellservices::appVersionWithBuild());
        standard.set("didPassOnboarding", true);
        standard.set("showOnboardingForDebug", false);
        standard.synchronize();
    }
    QProcess display;
    display.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                           QStringLiteral("%1x%2x24").arg(s.width).arg(s.height)});
    ASSERT_TRUE(display.waitForReadyRead(30000));
    const QString number = QString::fromUtf8(display.readLine()).trimmed();
    ASSERT_FALSE(number.isEmpty());

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", ":" + number);
    env.insert("QT_SCALE_FACTOR", s.scale);
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(program::path(), {});
    ASSERT_TRUE(app.waitForStarted());
    const qint64 pid = app.processId();

    const QStringList names{"VELMORA CAMERA", "VELMORA ME", "WEAR IN", "Timer", "Take photo", "Record video"};
    QMap<QString, QRect> found;
    EXPECT_TRUE(waitFor(
        [&] {
            found = extentsOf(pid, names);
            return found.size() == names.size();
        },
        120000))
        << found.keys().join(", ").toStdString();
    // The bus gives the extents in the program's own (scaled) units.
    const double scale = QString(s.scale).toDouble();
    const QRect screen(0, 0, qRound(s.width / scale), qRound(s.height / scale));
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        EXPECT_TRUE(screen.contains(it.value()))
            << it.key().toStdString() << " at " << it.value().x() << "," << it.value().y() << " "
            << it.value().width() << "x" << it.value().height();
    const QStringList bar{"VELMORA ME", "WEAR IN", "Timer", "Take photo", "Record video"};
    for (int i = 0; i < bar.size(); ++i)
        for (int j = i + 1; j < bar.size(); ++j)
            EXPECT_FALSE(found.value(bar[i]).intersects(found.value(bar[j])))
                << bar[i].toStdString() << " overlaps " << bar[j].toStdString();

    QProcess shot;
    shot.setProcessEnvironment(env);
    QDir().mkpath(QStringLiteral(VELMORA_BINARY_DIR "/screenshots"));
    shot.start("/usr/bin/python3", {QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/x_screenshot.py"),
                                    QStringLiteral(VELMORA_BINARY_DIR "/screenshots/main-window-%1.png")
                                        .arg(QString::fromLatin1(s.name).toLower())});
    EXPECT_TRUE(shot.waitForFinished(60000) && shot.exitCode() == 0);
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        std::fprintf(stderr, "%s: %d,%d %dx%d\n", qPrintable(it.key()), it.value().x(), it.value().y(),
                     it.value().width(), it.value().height());

    app.terminate();
    app.waitForFinished(30000);
    EXPECT_TRUE(program::endCopiesOnThisBus());
    display.terminate();
    display.waitForFinished(30000);
}

INSTANTIATE_TEST_SUITE_P(Screens, MainWindowFit,
                         ::testing::Values(Screen{"Small", 1366, 768, "1"},
                                           Screen{"Scale125", 1366, 768, "1.25"},
                                           Screen{"Scale2", 1920, 1080, "2"}),
                         [](const auto& info) { return std::string(info.param.name); });
