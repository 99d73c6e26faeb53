/*
 * Runs several notification centers in one process, each on its own session bus connection, and
 * checks who is heard, who may hold a program's name and what a flood of posts costs. A center
 * becomes the application or the extension by claiming that program's bus name; one that claims
 * none plays the stranger. Names are claimed and observers added before the posts they should
 * hear, and deliveries are awaited with waitFor. The tests need a running session bus on which the
 * two program names are free.
 */
#include "platform/foundation/DistributedNotificationCenter.h"
#include "tests/support/Wait.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using velmora::platform::DistributedNotificationCenter;
using Program = DistributedNotificationCenter::Program;

namespace {
// Separate connections give the centers different unique names, so the bus sees them as different
// programs. Each call needs a new name: Qt hands back the existing connection for one already in
// use.
QDBusConnection connectionNamed(const QString& name) {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

struct Received {
    QString name;
    // Empty optional when the notification was posted without an object, which is kept apart from
    // an object with no text.
    std::optional<QString> object;
};
} // namespace

TEST(DistributedNotificationCenter, DeliversBetweenTheTwoProgramsOnly) {
    DistributedNotificationCenter app(connectionNamed("app"));
    DistributedNotificationCenter extension(connectionNamed("extension"));
    DistributedNotificationCenter stranger(connectionNamed("stranger"));
    ASSERT_TRUE(app.setOwnProgram(Program::Application));
    ASSERT_TRUE(extension.setOwnProgram(Program::Extension));

    std::vector<Received> atExtension, atApp;
    extension.addObserver("VELMORA.CAMERA.KILL-WEBRTC", nullptr,
                          [&](const QString& n, const std::optional<QString>& o) {
                              atExtension.push_back({n, o});
                          });
    // This one observer takes both of the extension's names, so `atApp` also shows the order in
    // which they came.
    app.addObserver("", nullptr, [&](const QString& n, const std::optional<QString>& o) {
        atApp.push_back({n, o});
    });

    // Someone who does not own the application's name is not heard.
    ASSERT_TRUE(stranger.post("VELMORA.CAMERA.KILL-WEBRTC"));
    // Same name as the stranger's post before it, so a single entry at the extension shows that
    // just one of the two was let through. The stranger's post still returned true: that result
    // tells of sending, not of delivery.
    ASSERT_TRUE(app.post("VELMORA.CAMERA.KILL-WEBRTC"));
    // The line break checks that the object's text crosses the bus unchanged.
    ASSERT_TRUE(extension.post("updateLabelNotificationFromExtension", QString("line\n1")));
    ASSERT_TRUE(velmora::test::waitFor([&] { return !atExtension.empty() && !atApp.empty(); }));
    // One more round trip, so that any stray delivery would have arrived by now.
    ASSERT_TRUE(extension.post("trackStreamConsumerFromExtension"));
    ASSERT_TRUE(velmora::test::waitFor([&] { return atApp.size() == 2; }));

    ASSERT_EQ(atExtension.size(), 1u);
    EXPECT_EQ(atExtension[0].name, "VELMORA.CAMERA.KILL-WEBRTC");
    EXPECT_FALSE(atExtension[0].object.has_value());
    EXPECT_EQ(atApp[0].name, "updateLabelNotificationFromExtension");
    EXPECT_EQ(atApp[0].object, QString("line\n1"));
    EXPECT_EQ(atApp[1].name, "trackStreamConsumerFromExtension");
}

TEST(DistributedNotificationCenter, ASecondCopyCannotClaimTheName) {
    DistributedNotificationCenter first(connectionNamed("first"));
    DistributedNotificationCenter second(connectionNamed("second"));
    EXPECT_TRUE(first.setOwnProgram(Program::Application));
    // Both centers are alive here, so the first still holds the name.
    EXPECT_FALSE(second.setOwnProgram(Program::Application));
}

// A copy that finds the name taken waits a moment for a holder that is ending; one that keeps the name
// keeps it, and the waiting copy gives up.
TEST(DistributedNotificationCenter, AClaimWaitsOnlyForAHolderThatLetsGo) {
    struct Row {
        const char* holder;
        bool letsGo;
    };
    for (const Row& row : {Row{"ending", true}, Row{"staying", false}}) {
        // The connections are kept in variables because their unique names are compared with the
        // owner at the end.
        const QDBusConnection holderBus = connectionNamed(QString("holder ") + row.holder);
        const QDBusConnection startingBus = connectionNamed(QString("starting ") + row.holder);
        DistributedNotificationCenter holder(holderBus);
        DistributedNotificationCenter starting(startingBus);
        ASSERT_TRUE(holder.setOwnProgram(Program::Extension));
        // The release runs from a timer on this same thread, so the claim below has to let events
        // run while it waits; a plain blocking wait would never see the name freed. 300 ms falls
        // well inside the two seconds allowed.
        if (row.letsGo)
            QTimer::singleShot(300, &holder, [&] { holder.releaseOwnName(); });
        EXPECT_EQ(starting.claimOwnProgram(Program::Extension, std::chrono::seconds(2)), row.letsGo)
            << row.holder;
        // Asks the bus itself who holds the name, so that the result of the claim is checked
        // against more than the center's own word.
        const QString owner = QDBusConnection::sessionBus()
                                  .interface()
                                  ->serviceOwner(DistributedNotificationCenter::busName(Program::Extension))
                                  .value();
        EXPECT_EQ(owner, (row.letsGo ? startingBus : holderBus).baseService()) << row.holder;
    }
}

TEST(DistributedNotificationCenter, TellsWhenTheOtherProgramLeavesTheBus) {
    DistributedNotificationCenter extension(connectionNamed("watching extension"));
    ASSERT_TRUE(extension.setOwnProgram(Program::Extension));
    int ended = 0;
    QObject::connect(&extension, &DistributedNotificationCenter::peerEnded, [&] { ++ended; });
    {
        QDBusConnection appConnection = connectionNamed("leaving app");
        DistributedNotificationCenter app(appConnection);
        ASSERT_TRUE(app.setOwnProgram(Program::Application));
        ASSERT_TRUE(app.post("VELMORA.CAMERA.RESTART-WEBRTC"));
        // Qt closes a connection only when no QDBusConnection object refers to it any more.
        // `appConnection` is one, so the end of this block matters as much as the call.
        QDBusConnection::disconnectFromBus("leaving app");
    }
    ASSERT_TRUE(velmora::test::waitFor([&] { return ended == 1; }));
}

// Strangers on the bus cost the receiver no bus call each (a blocking one on its main thread would let a
// flood of them delay the application's commands), open names are heard from anyone, and an application
// that claims its name after the extension started is heard at once.
TEST(DistributedNotificationCenter, ChecksSendersWithoutABusCallAndHearsAnyoneOnOpenNames) {
    // Kept in a variable because the monitor filters on its unique name and the marker call
    // further down has to go out on it.
    QDBusConnection extensionConnection = connectionNamed("checking extension");
    DistributedNotificationCenter extension(extensionConnection);
    ASSERT_TRUE(extension.setOwnProgram(Program::Extension));
    QStringList heard;
    // KILL-WEBRTC is left to the other program and WANT-TO-WATCH is open to anyone, so one
    // stranger can try both kinds.
    for (const char* name : {"VELMORA.CAMERA.KILL-WEBRTC", "VELMORA.CAMERA.WANT-TO-WATCH"})
        extension.addObserver(
            name, nullptr, [&](const QString& n, const std::optional<QString>&) { heard << n; },
            QString(name).contains("WANT") ? DistributedNotificationCenter::Senders::anyone
                                           : DistributedNotificationCenter::Senders::otherProgram);

    // Every method call the extension's connection makes, as the bus sees it.
    QProcess monitor;
    monitor.start(
        "dbus-monitor",
        {"--session", QString("type='method_call',sender='%1'").arg(extensionConnection.baseService())});
    // Output adds up over the calls, so a word split between two reads is still found, and the
    // whole record can be searched at the end.
    QByteArray seen;
    auto monitorShows = [&](const char* text) {
        return velmora::test::waitFor([&] {
            seen += monitor.readAllStandardOutput();
            return seen.contains(text);
        });
    };
    // The monitor loses its own bus name when the bus turns it into a monitor. Posts sent before
    // that could cause calls that go unrecorded.
    ASSERT_TRUE(monitorShows("NameLost")) << "the monitor is listening";

    DistributedNotificationCenter stranger(connectionNamed("flooding stranger"));
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(stranger.post("VELMORA.CAMERA.KILL-WEBRTC"));
    // The open name is posted last. When it is the first thing heard, the 200 restricted posts
    // ahead of it have not been delivered.
    ASSERT_TRUE(stranger.post("VELMORA.CAMERA.WANT-TO-WATCH"));
    ASSERT_TRUE(velmora::test::waitFor([&] { return heard.size() == 1; }));
    // This makes a NameHasOwner call on the watched connection, as a marker. Once the monitor
    // shows it, any GetNameOwner sent earlier on that connection would be in the record too, so
    // its absence means something.
    extensionConnection.interface()->isServiceRegistered("org.freedesktop.DBus");
    ASSERT_TRUE(monitorShows("NameHasOwner"));
    EXPECT_FALSE(seen.contains("GetNameOwner")) << seen.toStdString();

    DistributedNotificationCenter app(connectionNamed("late app"));
    ASSERT_TRUE(app.setOwnProgram(Program::Application));
    ASSERT_TRUE(app.post("VELMORA.CAMERA.KILL-WEBRTC"));
    ASSERT_TRUE(velmora::test::waitFor([&] { return heard.size() == 2; }));
    // The exact list also rules out a late delivery of one of the stranger's 200 posts.
    EXPECT_EQ(heard, (QStringList{"VELMORA.CAMERA.WANT-TO-WATCH", "VELMORA.CAMERA.KILL-WEBRTC"}));
    monitor.kill();
    monitor.waitForFinished();
}

// A stranger's flood of an open name reaches the observers merged, every one of it counted, while each of
// the other program's notifications arrives, in order.
TEST(DistributedNotificationCenter, MergesAStrangersFloodAndDeliversEveryCommandOfTheOtherProgram) {
    DistributedNotificationCenter extension(connectionNamed("merging extension"));
    ASSERT_TRUE(extension.setOwnProgram(Program::Extension));
    DistributedNotificationCenter app(connectionNamed("commanding app"));
    ASSERT_TRUE(app.setOwnProgram(Program::Application));
    quint64 wants = 0;
    QStringList commands;
    extension.addObserver(
        "VELMORA.CAMERA.WANT-TO-WATCH", nullptr,
        [&](const QString& name, const std::optional<QString>&) {
            // One for this delivery plus those merged since the last take. With 40 merged, the
            // call adds 41. Taking has to reset the count, or the exact total at the end would be
            // exceeded.
            wants += 1 + extension.takeMergedFromStrangers(name);
        },
        DistributedNotificationCenter::Senders::anyone);
    extension.addObserver("VELMORA.CAMERA.STOP-WEBRTC", nullptr,
                          [&](const QString&, const std::optional<QString>& object) {
                              commands << object.value_or(QString());
                          });

    QDBusConnection strangerConnection = connectionNamed("merged stranger");
    DistributedNotificationCenter stranger(strangerConnection);
    const int flood = 5000;
    for (int i = 0; i < flood; ++i) {
        ASSERT_TRUE(stranger.post("VELMORA.CAMERA.WANT-TO-WATCH"));
        // True for 0, 1000, 2000, 3000 and 4000, which makes the five commands expected below,
        // spread through the flood.
        if (i % 1000 == 0) {
            ASSERT_TRUE(app.post("VELMORA.CAMERA.STOP-WEBRTC", QString::number(i)));
        }
    }
    // A blocking call on the stranger's connection: its reply comes after the bus has taken the
    // posts sent before it.
    strangerConnection.interface()->isServiceRegistered("org.freedesktop.DBus");
    ASSERT_TRUE(velmora::test::waitFor([&] { return commands.size() == 5; }, 60000));
    EXPECT_EQ(commands, (QStringList{"0", "1000", "2000", "3000", "4000"}));
    // Posts merged after the last delivery have no later one to report them, so the remainder is
    // collected by polling.
    ASSERT_TRUE(velmora::test::waitFor(
        [&] {
            wants += extension.takeMergedFromStrangers("VELMORA.CAMERA.WANT-TO-WATCH");
            return wants >= quint64(flood);
        },
        60000));
    // The wait stops at or above the total, so this comparison is what catches a post counted
    // twice.
    EXPECT_EQ(wants, quint64(flood));
}

// The bus itself sorts what reaches the program: the connection the other program's commands come on has
// a rule naming that program as sender, and strangers are routed only the open names, as first argument.
TEST(DistributedNotificationCenter, TheBusRoutesStrangersOnlyOpenNamesAndNeverOnTheCommandsConnection) {
    QDBusConnection extensionConnection = connectionNamed("routed extension");
    DistributedNotificationCenter extension(extensionConnection);
    ASSERT_TRUE(extension.setOwnProgram(Program::Extension));
    const auto nothing = [](const QString&, const std::optional<QString>&) {};
    // One observer of each kind, so that both sorts of match rule have to exist on the bus.
    extension.addObserver("VELMORA.CAMERA.STOP-WEBRTC", nullptr, nothing);
    extension.addObserver("VELMORA.CAMERA.WANT-TO-WATCH", nullptr, nothing,
                          DistributedNotificationCenter::Senders::anyone);

    // Asks the bus daemon for its table of match rules. The interface is optional in a daemon, and
    // without it the reply is an error that stops the test here.
    QDBusMessage ask = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus.Debug.Stats", "GetAllMatchRules");
    const QDBusMessage reply = connectionNamed("rule reader").call(ask);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    // Unique connection name to the rules registered on it.
    const auto rules = qdbus_cast<QMap<QString, QStringList>>(reply.arguments().value(0));
    const QString interfaceRule = QString("interface='%1'").arg(DistributedNotificationCenter::interfaceName);
    const QString fromApp =
        QString("sender='%1'").arg(DistributedNotificationCenter::busName(Program::Application));
    // Rules are sorted by whether they sit on the connection given to the extension or on any
    // other. A second center left alive on the bus would add to `elsewhere` and break its count of
    // one.
    QStringList onCommands, elsewhere;
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        for (const QString& rule : it.value()) {
            // Leaves out rules that serve other purposes, such as those for the bus's own signals.
            if (rule.contains(interfaceRule))
                (it.key() == extensionConnection.baseService() ? onCommands : elsewhere) << rule;
        }
    }
    ASSERT_EQ(onCommands.size(), 1) << onCommands.join('\n').toStdString();
    EXPECT_TRUE(onCommands[0].contains(fromApp)) << onCommands[0].toStdString();
    ASSERT_EQ(elsewhere.size(), 1) << elsewhere.join('\n').toStdString();
    EXPECT_TRUE(elsewhere[0].contains("arg0='VELMORA.CAMERA.WANT-TO-WATCH'")) << elsewhere[0].toStdString();
    // With no sender in the rule anyone matches, and the first argument, the notification's name,
    // is what narrows it.
    EXPECT_FALSE(elsewhere[0].contains("sender=")) << elsewhere[0].toStdString();
}

// Strangers varying the text of an open name cannot pile up deliveries on the main thread: only a few wait
// at one time, the rest are counted as merged, and every one of them is counted.
TEST(DistributedNotificationCenter, KeepsOnlyAFewOfAStrangersVariedNotificationsWaiting) {
    DistributedNotificationCenter extension(connectionNamed("bounded extension"));
    ASSERT_TRUE(extension.setOwnProgram(Program::Extension));
    const QString name = "VELMORA.CAMERA.CONNECTION";
    const int flood = 2000;
    quint64 delivered = 0, merged = 0;
    // Makes the first delivery alone hold the main thread; later ones just count and return.
    bool blocked = false;
    extension.addObserver(
        name, nullptr,
        [&](const QString&, const std::optional<QString>&) {
            ++delivered;
            merged += extension.takeMergedFromStrangers(name);
            if (blocked)
                return;
            blocked = true;
            // The main thread stays here while the rest of the flood is read: all but the few allowed to
            // wait must be merged meanwhile.
            QDeadlineTimer deadline(velmora::test::scaledTimeout(60000));
            // Ends once 1968 of the 2000 are accounted for, since up to 32 may be waiting for this
            // very thread and cannot be counted until it is free. No events run in this loop, so
            // the merging has to happen on another thread. The deadline turns a stall into a
            // failed check instead of a hang.
            while (delivered + merged < quint64(flood) - 32 && !deadline.hasExpired()) {
                merged += extension.takeMergedFromStrangers(name);
                QThread::msleep(1);
            }
        },
        DistributedNotificationCenter::Senders::anyone);

    QDBusConnection strangerConnection = connectionNamed("varying stranger");
    DistributedNotificationCenter stranger(strangerConnection);
    // The text differs each time, so merging equal notifications would not be enough to keep the
    // queue short.
    for (int i = 0; i < flood; ++i)
        ASSERT_TRUE(stranger.post(name, QString("camera %1").arg(i)));
    // Lets the waiting deliveries run and picks up merged posts that no later delivery reports.
    ASSERT_TRUE(velmora::test::waitFor(
        [&] {
            merged += extension.takeMergedFromStrangers(name);
            return delivered + merged >= quint64(flood);
        },
        60000));
    EXPECT_EQ(delivered + merged, quint64(flood));
    // The one that held the main thread plus at most 32 that waited behind it.
    EXPECT_LE(delivered, 33u);
}
