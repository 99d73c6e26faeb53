/*
 * Starts the built program as a separate process and judges it from outside: by its name on the
 * session bus, its windows on the X display, the settings it writes and its log file. A second
 * start must then end by itself and leave the first one running as owner of the bus name. The
 * window lookup talks to the X server through xcb and yields an empty list when it cannot, so the
 * test can poll it until the window appears.
 */
#include "app/core/logging/FileLogger.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

using namespace velmora;

namespace {
// The names of the mapped top-level windows of one process (by their _NET_WM_PID): the display is
// shared with other tests, whose windows carry the same names.
QStringList mappedWindowNames(qint64 pid) {
    QStringList names;
    // Null when Qt does not run on X11; the list then stays empty.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return names;
    auto atom = [c](const char* name) {
        // Each xcb reply is allocated for the caller, who must free it, and is null on an error.
        // That holds for all the replies below, and free accepts null.
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    };
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // Lists only the direct children of the first screen's root, so a window that a window manager
    // has put inside a frame is not found.
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    if (!tree)
        return names;
    // Points into the tree reply, which therefore may be freed only after the loop.
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        // The length is checked before the value is read: a window without the property still
        // gives a reply, but one with no bytes. One 32-bit unit was asked for, hence 4.
        const bool ours = p && xcb_get_property_value_length(p) == 4 &&
                          *static_cast<uint32_t*>(xcb_get_property_value(p)) == uint32_t(pid);
        free(p);
        // A window can vanish between the tree query and this request; the reply is then null and
        // the window counts as not mapped.
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const bool mapped = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        if (!ours || !mapped)
            continue;
        // The limit counts 32-bit units, so up to 1024 bytes of the name are read. The value has
        // no terminating zero, which is why its length is passed along.
        xcb_get_property_reply_t* n = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        if (n)
            names << QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(n)),
                                       xcb_get_property_value_length(n));
        free(n);
    }
    free(tree);
    return names;
}

// An unreadable file gives an empty text, so the log can be polled before it exists.
QString fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

// The program itself, started with an empty home on this test's display and session bus.
TEST(ApplicationProgram, StartsWithAnEmptyHomeAndShowsItsMainWindow) {
    ASSERT_TRUE(test::KeyringFixture::start());
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(VELMORA_BINARY_DIR) + "/bin/VelmoraCamera", {});
    ASSERT_TRUE(app.waitForStarted());

    auto* bus = QDBusConnection::sessionBus().interface();
    EXPECT_TRUE(
        test::waitFor([&] { return bus->isServiceRegistered("com.velmoracamera.App").value(); }, 60000));
    EXPECT_TRUE(
        test::waitFor([&] { return mappedWindowNames(app.processId()).contains("VELMORA CAMERA"); }, 60000));

    platform::UserDefaults standard(platform::Folders::config() + "/VelmoraCamera.conf");
    EXPECT_TRUE(standard.contains("firstLaunchDate"));
    // The first launch runs onboarding, which starts at the welcome window for this version.
    EXPECT_TRUE(test::waitFor([&] { return standard.contains("versionAndBuild"); }));
    EXPECT_EQ(standard.object("didPassOnboarding"), QVariant(false));
    auto shared = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
    ASSERT_TRUE(shared);
    // A UUID written without braces has 36 characters: 32 hex digits and 4 hyphens.
    EXPECT_EQ(shared->stringForKey("webRtcClientId").size(), 36);
    EXPECT_EQ(shared->object("startCameraOnLaunch"), QVariant(true));

    // Lines logged after the loggers were registered reach the log file.
    const QString logFile = FileLogger().logFileURL().value_or(QString());
    ASSERT_FALSE(logFile.isEmpty());
    EXPECT_TRUE(test::waitFor(
        [&] { return fileText(logFile).contains("the welcome window starts onboarding"); }, 60000))
        << fileText(logFile).toStdString();

    // Opened again, the program hands over to the running copy and ends.
    const QString owner = bus->serviceOwner("com.velmoracamera.App").value();
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QStringLiteral(VELMORA_BINARY_DIR) + "/bin/VelmoraCamera", {});
    ASSERT_TRUE(second.waitForFinished(test::scaledTimeout(60000)));
    // A crash could also end the process, so the way it ended is checked as well as its code.
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(bus->serviceOwner("com.velmoracamera.App").value(), owner);
    EXPECT_EQ(app.state(), QProcess::Running);

    app.terminate();
    EXPECT_TRUE(app.waitForFinished(test::scaledTimeout(30000)));
}
