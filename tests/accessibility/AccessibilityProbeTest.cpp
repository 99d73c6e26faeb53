#include "tests/support/AccessibilityProbe.h"
#include "tests/support/Wait.h"

#include "platform/foundation/ProcessHandle.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QQmlComponent>
#include <QQuickWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace velmora::test;
using testing::IsEmpty;
using testing::SizeIs;

// The probe reads widgets and QML items over the bus, and tells named from unnamed controls: the screens'
// accessibility tests rest on both.
TEST(AccessibilityProbe, ReadsWidgetsAndQmlAndFindsUnnamedControls) {
    ASSERT_TRUE(AccessibilityProbe::enabled());
    QWidget window;
    window.setWindowTitle("Probe window");
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("Visible text"));
    layout->addWidget(new QPushButton("Named button"));
    auto* iconOnly = new QPushButton;
    iconOnly->setObjectName("iconOnly");
    layout->addWidget(iconOnly);
    auto* quick = new QQuickWidget;
    quick->setResizeMode(QQuickWidget::SizeRootObjectToView);
    quick->setMinimumSize(200, 80);
    layout->addWidget(quick);
    QQmlComponent component(quick->engine());
    component.setData(
        "import QtQuick\nRectangle { width: 200; height: 80\n"
        "  Text { text: \"QML text\"; Accessible.role: Accessible.StaticText; Accessible.name: text }\n"
        "  Rectangle { y: 40; width: 40; height: 30; Accessible.role: Accessible.Button;"
        " Accessible.name: \"QML button\" } }",
        QUrl());
    quick->setContent(QUrl(), &component, component.create());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const auto nodes = AccessibilityProbe::readOwnTree();
    ASSERT_FALSE(nodes.empty());
    for (const char* name : {"Visible text", "Named button", "QML text", "QML button"})
        EXPECT_THAT(AccessibilityProbe::named(nodes, name), SizeIs(1)) << name << "\n"
                                                                       << AccessibilityProbe::describe(nodes);
    const auto unnamed = AccessibilityProbe::unnamed(nodes);
    ASSERT_THAT(unnamed, SizeIs(1)) << AccessibilityProbe::describe(unnamed);
    EXPECT_EQ(unnamed[0].role, "push button");

    iconOnly->setAccessibleName("Icon button");
    EXPECT_THAT(AccessibilityProbe::unnamed(AccessibilityProbe::readOwnTree()), IsEmpty());
}

namespace {

// What a program printed, or empty when it failed.
QString run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {}) {
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, arguments);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The accessibility bus a launcher published on the display's root window, or empty.
QString publishedOn(const QString& display) {
    const QString line = run(QStringLiteral("xprop"), {"-display", display, "-root", "AT_SPI_BUS"});
    const qsizetype start = line.indexOf(QLatin1Char('"'));
    return start < 0 ? QString() : line.mid(start + 1).chopped(1);
}

// A display of this test's own, so that what it publishes there misleads no other test.
class PrivateDisplay {
public:
    PrivateDisplay() {
        server.start(QStringLiteral("Xvfb"),
                     {"-displayfd", "1", "-screen", "0", "64x64x24", "-nolisten", "tcp", "-noreset"});
        if (waitFor([this] { return server.canReadLine() || server.state() == QProcess::NotRunning; }) &&
            server.canReadLine())
            name = QLatin1Char(':') + QString::fromUtf8(server.readLine()).trimmed();
    }
    ~PrivateDisplay() {
        server.terminate();
        server.waitForFinished(10000);
    }
    QProcess server;
    QString name;
};

// Another session, like another suite's test, whose accessibility bus launcher sees a display and
// publishes its bus there.
class OtherSessionOnADisplay {
public:
    explicit OtherSessionOnADisplay(const QString& display) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        const QStringList printed = run(QStringLiteral("dbus-daemon"),
                                        {"--session", "--fork", "--print-address=1", "--print-pid=1"}, env)
                                        .split(QLatin1Char('\n'));
        if (printed.size() != 2)
            return;
        // Held at once, while they are known to live: ended early, their ids may be another test's later.
        daemon = velmora::platform::ProcessHandle::open(printed[1].trimmed().toInt());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), printed[0].trimmed());
        // Asking for the address activates the launcher with the session's environment, display included.
        accessibilityBus = run(QStringLiteral("dbus-send"),
                               {"--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"},
                               env);
        const QString owner =
            run(QStringLiteral("dbus-send"),
                {"--session", "--print-reply=literal", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.a11y.Bus"},
                env);
        launcher = velmora::platform::ProcessHandle::open(owner.section(QLatin1Char(' '), -1).toInt());
    }
    ~OtherSessionOnADisplay() {
        for (const velmora::platform::ProcessHandle* process : {&launcher, &daemon}) {
            process->signal(SIGTERM);
            process->waitEnded(scaledTimeout(20000));
        }
    }
    QString accessibilityBus;
    velmora::platform::ProcessHandle daemon;
    velmora::platform::ProcessHandle launcher;
};

} // namespace

// Every test shares the display, where a bus launcher that sees it publishes its bus: this test's own
// launcher does not, and the reader does not follow a bus another session published on its display.
TEST(AccessibilityProbe, ReadsItsOwnBusWhileAnotherSessionPublishesOneOnTheDisplay) {
    ASSERT_TRUE(AccessibilityProbe::enabled());
    const QString own =
        run(QStringLiteral("dbus-send"), {"--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                          "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
    ASSERT_FALSE(own.isEmpty());
    EXPECT_NE(publishedOn(qEnvironmentVariable("DISPLAY")), own);

    QLabel window("Own window text");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The other session publishes on a display of this test's own, which the reader is then given.
    PrivateDisplay display;
    ASSERT_FALSE(display.name.isEmpty());
    OtherSessionOnADisplay other(display.name);
    ASSERT_TRUE(other.launcher.held());
    ASSERT_FALSE(other.accessibilityBus.isEmpty());
    ASSERT_TRUE(waitFor([&] { return publishedOn(display.name) == other.accessibilityBus; }));
    const QByteArray shared = qgetenv("DISPLAY");
    qputenv("DISPLAY", display.name.toUtf8());
    const auto nodes = AccessibilityProbe::readOwnTree();
    qputenv("DISPLAY", shared);
    EXPECT_THAT(AccessibilityProbe::named(nodes, "Own window text"), SizeIs(1));
}
