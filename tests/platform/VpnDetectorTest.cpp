/*
 * Asks a VpnDetector for its answer under two kinds of evidence: interface files written to a
 * temporary folder, and connection objects exported on the session bus. Each table row builds its
 * evidence, makes a detector over it and waits for the callback through ask(). The answer's source
 * is checked along with its result, since a "no" from the wrong source would otherwise pass. The
 * bus names and paths are shared by the rows, so each row has to withdraw its own before the next
 * begins.
 */
#include "platform/network/VpnDetector.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora::platform;

namespace {

// One active connection of the stand-in network manager.
class FakeActiveConnection : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Connection.Active")
    Q_PROPERTY(bool Vpn READ vpn)
    Q_PROPERTY(QString Type READ type)
    Q_PROPERTY(uint State READ state)
public:
    FakeActiveConnection(bool vpn, QString type, uint state)
        : vpn_(vpn), type_(std::move(type)), state_(state) {}
    bool vpn() const { return vpn_; }
    QString type() const { return type_; }
    uint state() const { return state_; }

private:
    bool vpn_;
    QString type_;
    uint state_;
};

// A network manager on the test's private session bus, with the properties the detector reads.
class FakeNetworkManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(QList<QDBusObjectPath> ActiveConnections READ activeConnections)
public:
    QList<QDBusObjectPath> activeConnections() const { return paths; }
    // Filled before the object is registered, so a reader never sees a partial list.
    QList<QDBusObjectPath> paths;
};

// The interfaces of one table row, as files in a sysfs-like folder read by the real reader.
struct Iface {
    const char* name;
    // Kept as the text the file would hold, so the reader's own parsing is exercised too.
    const char* flags;
    const char* type;
    const char* devType;  // "" none
    // A null pointer leaves the tun_flags file out altogether, which is different from writing an
    // empty one.
    const char* tunFlags; // nullptr: not a tun/tap device
};

// Returns void because ASSERT_TRUE needs that; a failure ends only this helper, and the caller
// goes on.
void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text + "\n");
}

// The source reads from the root folder, which QTemporaryDir deletes when destroyed, so callers
// declare root before the detector and it outlives it.
std::unique_ptr<SysfsInterfaceSource> sysfs(const QTemporaryDir& root, const std::vector<Iface>& interfaces) {
    for (const Iface& i : interfaces) {
        const QString dir = root.path() + "/" + i.name;
        QDir().mkpath(dir);
        writeFile(dir + "/flags", i.flags);
        writeFile(dir + "/type", i.type);
        // For wg0 this gives "INTERFACE=wg0" and then "DEVTYPE=wireguard"; with an empty devType
        // the second line is left out.
        writeFile(dir + "/uevent", QByteArray("INTERFACE=") + i.name +
                                       (*i.devType ? QByteArray("\nDEVTYPE=") + i.devType : ""));
        if (i.tunFlags)
            writeFile(dir + "/tun_flags", i.tunFlags);
    }
    return std::make_unique<SysfsInterfaceSource>(root.path());
}

// Typical machines' interfaces: up flags 0x1003 (tun: 0x1091), types from if_arp.h.
const Iface loopback{"lo", "0x9", "772", "", nullptr};
const Iface ethernet{"eth0", "0x1003", "1", "", nullptr};
const Iface vmTap{"tap0", "0x1003", "1", "", "0x1002"}; // a virtual machine's port
// The name contains "tun" but tun_flags is that of a tap, so a match by name would wrongly answer
// yes.
const Iface vmTapNamedTun{"vnet-tun1", "0x1003", "1", "", "0x1002"};
const Iface openvpnTun{"tun0", "0x1091", "65534", "", "0x1001"};
// Differs from openvpnTun in the lowest flag bit, 0x1090 against 0x1091: a tunnel that exists but
// is not up must not count.
const Iface downTun{"tun1", "0x1090", "65534", "", "0x1001"};
const Iface wireguard{"wg0", "0x91", "65534", "wireguard", nullptr};
// The same as wg0 except for its name, so only DEVTYPE can give it away.
const Iface wireguardNamedOddly{"office", "0x91", "65534", "wireguard", nullptr};
const Iface ppp{"ppp0", "0x10d1", "512", "", nullptr};
const Iface xfrm{"ipsec-a", "0x1c1", "65534", "xfrm", nullptr};
const Iface docker{"docker0", "0x1003", "1", "bridge", nullptr};

// Turns the callback into a return value by waiting up to 30 seconds. On a timeout the test is
// marked failed and a default Answer is returned, as a function with a result cannot use ASSERT.
VpnDetector::Answer ask(VpnDetector& detector) {
    std::optional<VpnDetector::Answer> answer;
    detector.check([&](VpnDetector::Answer a) { answer = a; });
    EXPECT_TRUE(velmora::test::waitFor([&] { return answer.has_value(); }, 30000));
    return answer.value_or(VpnDetector::Answer{});
}

} // namespace

// Without a network manager, the interfaces' kinds decide, not their names.
TEST(VpnDetector, WithoutANetworkManagerTheInterfaceKindsDecide) {
    struct Row {
        const char* name;
        std::vector<Iface> interfaces;
        bool vpn;
    };
    const std::vector<Row> rows = {
        {"plain machine", {loopback, ethernet, docker}, false},
        {"virtual machine tap devices", {loopback, ethernet, vmTap, vmTapNamedTun}, false},
        {"tunnel program's tun device", {loopback, ethernet, openvpnTun}, true},
        {"tun device that is down", {loopback, ethernet, downTun}, false},
        {"WireGuard", {loopback, ethernet, wireguard}, true},
        {"WireGuard under any name", {loopback, ethernet, wireguardNamedOddly}, true},
        {"PPP link", {loopback, ppp}, true},
        {"IPsec interface", {loopback, ethernet, xfrm}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir root;
        // No network manager on a bus that is not there.
        VpnDetector detector(QDBusConnection(QStringLiteral("none")), sysfs(root, row.interfaces));
        const auto answer = ask(detector);
        EXPECT_EQ(answer.source, VpnDetector::Source::interfaces);
        EXPECT_EQ(answer.active, row.vpn);
    }
}

// Where a network manager runs, its active connections decide; the interfaces are not consulted.
TEST(VpnDetector, WhereANetworkManagerRunsItsActiveConnectionsDecide) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    struct Connection {
        // Not enough by itself: the WireGuard row has false here and is expected to count by its
        // type, while the row with vpn true and state 1 is not.
        bool vpn;
        const char* type;
        uint state;
    };
    struct Row {
        const char* name;
        std::vector<Connection> connections;
        bool vpn;
    };
    const std::vector<Row> rows = {
        {"wired only", {{false, "802-3-ethernet", 2}}, false},
        {"nothing active", {}, false},
        {"VPN activated", {{false, "802-3-ethernet", 2}, {true, "vpn", 2}}, true},
        {"VPN still connecting", {{false, "802-3-ethernet", 2}, {true, "vpn", 1}}, false},
        {"WireGuard activated", {{false, "802-11-wireless", 2}, {false, "wireguard", 2}}, true},
        {"tap bridge for machines", {{false, "bridge", 2}, {false, "tun", 2}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeNetworkManager manager;
        std::vector<std::unique_ptr<FakeActiveConnection>> connections;
        for (const Connection& c : row.connections) {
            // Numbered from 1, as the size is taken before the push: the first connection gets a
            // path ending in /1, the second /2.
            const QString path = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/%1")
                                     .arg(connections.size() + 1);
            // The bus keeps a plain pointer to each object, so they are held by unique_ptr and do
            // not move when the vector grows.
            connections.push_back(std::make_unique<FakeActiveConnection>(c.vpn, c.type, c.state));
            ASSERT_TRUE(
                bus.registerObject(path, connections.back().get(), QDBusConnection::ExportAllProperties));
            manager.paths << QDBusObjectPath(path);
        }
        ASSERT_TRUE(bus.registerObject("/org/freedesktop/NetworkManager", &manager,
                                       QDBusConnection::ExportAllProperties));
        // The name is claimed last, so whoever finds the service also finds its manager and
        // connection objects.
        ASSERT_TRUE(bus.registerService("org.freedesktop.NetworkManager"));

        // The interfaces would say otherwise: a tunnel is up, so only the manager's answer can be "no".
        QTemporaryDir root;
        VpnDetector detector(bus, sysfs(root, {loopback, ethernet, openvpnTun}));
        const auto answer = ask(detector);
        EXPECT_EQ(answer.source, VpnDetector::Source::networkManager);
        EXPECT_EQ(answer.active, row.vpn);

        // Registering a path that is already taken fails, so the next row's assertions depend on
        // this cleanup. It also comes before the manager and connections are destroyed.
        bus.unregisterService("org.freedesktop.NetworkManager");
        bus.unregisterObject("/org/freedesktop/NetworkManager");
        for (size_t i = 1; i <= connections.size(); ++i)
            bus.unregisterObject(
                QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/%1").arg(i));
    }

    // Gone from the bus: the interfaces answer again.
    QTemporaryDir root;
    // The same bus as before, now without the service name, so the detector has to fall back. With
    // just a tap device present, the interfaces give "no".
    VpnDetector detector(bus, sysfs(root, {loopback, ethernet, vmTap}));
    const auto answer = ask(detector);
    EXPECT_EQ(answer.source, VpnDetector::Source::interfaces);
    EXPECT_FALSE(answer.active);
}

#include "VpnDetectorTest.moc"
