#pragma once

// The program itself as a test drives it: its path, its copies on this test's session bus, its accessible
// tree and its mapped windows.
#include "app/shell/ShellServices.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/Wait.h"
#include "tests/support/XWindows.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace velmora::test::program {

inline const QString appName = QStringLiteral("com.velmoracamera.App");

// The settings of a person who went through onboarding with this version: the program opens its main
// window straight away.
inline void passOnboarding() {
    platform::UserDefaults standard(platform::Folders::config() + "/VelmoraCamera.conf");
    standard.set("firstLaunchDate", QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
    standard.set("versionAndBuild", shellservices::appVersionWithBuild());
    standard.set("didPassOnboarding", true);
    standard.set("showOnboardingForDebug", false);
    standard.synchronize();
}

// The settings of a first start: the program opens the welcome window and onboarding.
inline void firstStart() {
    QFile::remove(platform::Folders::config() + "/VelmoraCamera.conf");
}

inline QString path() {
    return QFileInfo(QStringLiteral(VELMORA_BINARY_DIR) + "/bin/VelmoraCamera").canonicalFilePath();
}

// Runs one of the accessibility scripts against a process; gives its exit code and standard output.
inline std::pair<int, QString> atspi(const char* script, const QStringList& arguments) {
    QProcess p;
    p.start("/usr/bin/python3",
            QStringList{QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/") + script} + arguments);
    if (!p.waitForFinished(60000))
        return {-1, {}};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

// Whether a process is gone, or only a zombie that whoever adopted it has not reaped yet.
inline bool ended(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// The running processes of this program on this test's session bus (other tests run it on buses of their
// own).
inline QList<qint64> copiesOnThisBus() {
    const QByteArray bus = "DBUS_SESSION_BUS_ADDRESS=" + qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QList<qint64> pids;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || QFileInfo("/proc/" + entry + "/exe").canonicalFilePath() != path() || ended(pid))
            continue;
        QFile environment("/proc/" + entry + "/environ");
        if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(bus))
            pids << pid;
    }
    return pids;
}

inline QStringList commandLine(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList args;
    for (const QByteArray& a : f.readAll().split('\0'))
        if (!a.isEmpty())
            args << QString::fromUtf8(a);
    return args;
}

// Starts the program on another display than the test program's own (at a scale factor where one is
// given, with more of its environment where given), its output beside the test's.
inline bool startOn(QProcess& app, const QString& display, const QString& scale = {},
                    const QMap<QString, QString>& more = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    if (!scale.isEmpty())
        env.insert("QT_SCALE_FACTOR", scale);
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        env.insert(it.key(), it.value());
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(path(), {});
    return app.waitForStarted();
}

// Ends a copy the case started: asked first, killed when it does not end.
inline void stop(QProcess& app) {
    app.terminate();
    if (!app.waitForFinished(30000)) {
        app.kill();
        app.waitForFinished(30000);
    }
}

// Runs one of the X scripts against another display than the test program's own.
inline int xScript(const QString& display, const char* script, const QStringList& arguments) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start("/usr/bin/python3",
            QStringList{QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/") + script} + arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The whole screen of a display, into build/screenshots/<name>.png.
inline bool screenshot(const QString& display, const QString& name) {
    QDir().mkpath(QStringLiteral(VELMORA_BINARY_DIR "/screenshots"));
    return xScript(display, "x_screenshot.py",
                   {QStringLiteral(VELMORA_BINARY_DIR "/screenshots/") + name + ".png"}) == 0;
}

// A click of the mouse at a point of a display's screen (1 the left button, 3 the right one).
inline bool click(const QString& display, const QPoint& at, int button) {
    return xScript(display, "x_click.py",
                   {QString::number(at.x()), QString::number(at.y()), QString::number(button)}) == 0;
}

// Showing nodes of the process's accessible tree by name, with their extents on the screen (the first of
// each name).
inline QMap<QString, QRect> extentsOf(qint64 pid, const QStringList& names) {
    QMap<QString, QRect> found;
    const QString text = atspi("atspi_tree.py", {QString::number(pid)}).second;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject node = QJsonDocument::fromJson(line.toUtf8()).object();
        const QJsonArray e = node.value("extents").toArray();
        const QString name = node.value("name").toString();
        if (node.value("showing").toBool() && e.size() == 4 && names.contains(name) && !found.contains(name))
            found.insert(name, QRect(e[0].toInt(), e[1].toInt(), e[2].toInt(), e[3].toInt()));
    }
    return found;
}

inline QString describeCopies() {
    QStringList seen;
    for (qint64 p : copiesOnThisBus())
        seen << QString::number(p) + ": " + commandLine(p).join(' ');
    return seen.join("; ");
}

using XWindow = x::Window;

// The copies of this program on this test's bus and their top-level windows on the test program's display.
inline QString describeCopiesAndWindows();

// Waits up to a program's wait (programWaitMs, scaled) for the condition. On a time-out the failure says
// what was awaited, for how long, and what was seen last: seen(), asked then, or else the copies of the
// program and their windows.
inline ::testing::AssertionResult waitUntil(const QString& what, const std::function<bool()>& condition,
                                            const std::function<QString()>& seen = {}) {
    QElapsedTimer clock;
    clock.start();
    if (waitFor(condition, programWaitMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "waited " << clock.elapsed() / 1000 << " s for " << what.toStdString()
           << "; saw: " << (seen ? seen() : describeCopiesAndWindows()).toStdString();
}

// Waits the same way for a process of the program to end.
inline ::testing::AssertionResult waitUntilEnded(QProcess& process, const QString& what) {
    QElapsedTimer clock;
    clock.start();
    if (process.state() == QProcess::NotRunning || process.waitForFinished(scaledTimeout(programWaitMs)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "waited " << clock.elapsed() / 1000 << " s for " << what.toStdString()
           << " to end; saw: " << describeCopiesAndWindows().toStdString();
}

inline xcb_connection_t* x11() {
    auto* x = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x ? x->connection() : nullptr;
}

inline xcb_atom_t atom(const char* name) {
    return x::atom(x11(), name);
}

inline QList<XWindow> windowsOf(qint64 pid) {
    return x::windowsOf(x11(), pid);
}

inline std::optional<XWindow> mappedWindow(qint64 pid, const QString& name) {
    for (const XWindow& w : windowsOf(pid))
        if (w.mapped && w.name == name)
            return w;
    return std::nullopt;
}

inline QString describeCopiesAndWindows() {
    QStringList seen;
    for (qint64 p : copiesOnThisBus()) {
        QStringList windows;
        for (const XWindow& w : windowsOf(p))
            windows << QStringLiteral("\"%1\"%2").arg(w.name, w.mapped ? " mapped" : " unmapped");
        seen << QString::number(p) + ": " + commandLine(p).join(' ') + " [" + windows.join(", ") + "]";
    }
    return seen.isEmpty() ? QStringLiteral("no copy on this bus") : seen.join("; ");
}

// What the window manager sends when the user clicks a window's close button.
inline void sendClose(uint32_t window) {
    xcb_connection_t* c = x11();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// Our camera already on the session's media graph, on a PipeWire of this test's own: the program's
// install check (some seconds after the main window shows) finds it and starts no install, which would
// relaunch the program under the test's feet.
class CameraInstalled {
public:
    ~CameraInstalled() {
        if (camera_.state() != QProcess::NotRunning) {
            camera_.terminate();
            if (!camera_.waitForFinished(5000))
                camera_.kill();
            camera_.waitForFinished();
        }
        pipeWire_.stop();
    }
    // Waits as long as for the program itself: the cases that start it run beside others on a busy machine.
    bool start() {
        if (!pipeWire_.start(programWaitMs))
            return false;
        camera_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        camera_.setStandardOutputFile(QProcess::nullDevice());
        camera_.start("gst-launch-1.0", {"-q", "videotestsrc", "is-live=true", "!",
                                         "video/x-raw,format=BGRA,width=640,height=480,framerate=30/1", "!",
                                         "pipewiresink", "mode=provide",
                                         "stream-properties=props,media.class=Video/Source,"
                                         "node.name=velmora-camera-test,node.description=VelmoraCamera"});
        if (!camera_.waitForStarted(scaledTimeout(programWaitMs))) {
            error_ = "the test camera (gst-launch-1.0) did not start: " + camera_.errorString();
            return false;
        }
        if (!PipeWireFixture::waitForNode("velmora-camera-test", programWaitMs)) {
            error_ = QStringLiteral("the test camera's node velmora-camera-test did not show on PipeWire");
            return false;
        }
        return true;
    }
    QString lastError() const { return error_.isEmpty() ? pipeWire_.lastError() : error_; }

private:
    PipeWireFixture pipeWire_;
    QProcess camera_;
    QString error_;
};

} // namespace velmora::test::program
