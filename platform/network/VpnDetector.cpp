/*
 * Answers whether a VPN is up from one of two sources. With a bus connection, check() asks
 * NetworkManager for the paths of its active connections, then for the properties of each one, and
 * the last reply to arrive delivers the answer. With no bus, or when the first question fails, the
 * interfaces read from sysfs are judged by their kind instead. The replies are handled in the
 * detector's own thread, which needs a running event loop, and they are dropped if the detector is
 * destroyed first.
 */
#include "platform/network/VpnDetector.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <algorithm>

namespace velmora::platform {

namespace {

const QString nmService = QStringLiteral("org.freedesktop.NetworkManager");
const QString nmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString activeInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
constexpr uint activated = 2; // NM_ACTIVE_CONNECTION_STATE_ACTIVATED
constexpr int callTimeoutMs = 2000;

// Kernel interface kinds (linux/if_arp.h, linux/if_tun.h).
constexpr int arphrdPpp = 512;
constexpr uint iffUp = 0x1;
constexpr uint iffTun = 0x0001;

// A file that cannot be opened reads as empty, which the callers' number parsing turns into 0 with
// a failed conversion. Trimming removes the newline that ends a sysfs value.
QByteArray readSmall(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(4096).trimmed() : QByteArray();
}

QDBusMessage propertiesCall(const QString& path, const QString& method, const QVariantList& arguments) {
    QDBusMessage m = QDBusMessage::createMethodCall(nmService, path, propertiesInterface, method);
    m.setArguments(arguments);
    // Asking must not start the service where it is not running.
    m.setAutoStartService(false);
    return m;
}

} // namespace

SysfsInterfaceSource::SysfsInterfaceSource(QString root) : root_(std::move(root)) {}

QList<NetworkInterfaceInfo> SysfsInterfaceSource::interfaces() const {
    QList<NetworkInterfaceInfo> found;
    for (const QString& name : QDir(root_).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString dir = root_ + QLatin1Char('/') + name + QLatin1Char('/');
        NetworkInterfaceInfo info;
        info.name = name;
        bool ok = false;
        // The text is hexadecimal, and base 16 accepts its 0x prefix: 0x1003 has bit 0x1 set, so
        // that interface is up. Missing or unreadable flags leave it down.
        const uint flags = readSmall(dir + QStringLiteral("flags")).toUInt(&ok, 16);
        info.up = ok && (flags & iffUp);
        info.type = readSmall(dir + QStringLiteral("type")).toInt();
        for (const QByteArray& line : readSmall(dir + QStringLiteral("uevent")).split('\n'))
            if (line.startsWith("DEVTYPE="))
                info.devType = QString::fromUtf8(line.mid(8));
        // The optional stays empty for a device without this file, so flags that were never read
        // are not confused with flags of value 0.
        if (QFile::exists(dir + QStringLiteral("tun_flags"))) {
            const uint tun = readSmall(dir + QStringLiteral("tun_flags")).toUInt(&ok, 16);
            if (ok)
                info.tunFlags = tun;
        }
        found << info;
    }
    return found;
}

VpnDetector::VpnDetector(QDBusConnection bus, std::unique_ptr<NetworkInterfaceSource> interfaces,
                         QObject* parent)
    : QObject(parent), bus_(std::move(bus)), interfaces_(std::move(interfaces)) {}

VpnDetector& VpnDetector::shared() {
    // The object belongs to the thread that calls this first, and bus replies are delivered there.
    // It is never deleted, so its members are not torn down during static destruction at exit.
    static VpnDetector* detector =
        new VpnDetector(QDBusConnection::systemBus(), std::make_unique<SysfsInterfaceSource>());
    return *detector;
}

bool VpnDetector::isVpnInterface(const NetworkInterfaceInfo& i) {
    // An interface that is down never counts, whatever its kind, so a configured but idle tunnel
    // gives no VPN.
    if (!i.up)
        return false;
    if (i.devType == QLatin1String("wireguard") || i.devType == QLatin1String("xfrm"))
        return true;
    if (i.type == arphrdPpp)
        return true;
    // A tun device in tun mode carries IP packets for a tunnel program; in tap mode it is a virtual
    // Ethernet port (virtual machines, containers).
    return i.tunFlags && (*i.tunFlags & iffTun);
}

bool VpnDetector::anyVpnInterface() const {
    if (!interfaces_)
        return false;
    const auto all = interfaces_->interfaces();
    return std::any_of(all.begin(), all.end(), &VpnDetector::isVpnInterface);
}

void VpnDetector::check(std::function<void(Answer)> done) {
    // Here the callback runs before check() returns, while on the D-Bus path it runs later from
    // the event loop; callers must cope with both.
    if (!bus_.isConnected()) {
        done(Answer{anyVpnInterface(), Source::interfaces});
        return;
    }
    askNetworkManager(std::move(done));
}

void VpnDetector::askNetworkManager(std::function<void(Answer)> done) {
    auto* watcher = new QDBusPendingCallWatcher(
        bus_.asyncCall(
            propertiesCall(nmPath, QStringLiteral("Get"), {nmService, QStringLiteral("ActiveConnections")}),
            callTimeoutMs),
        this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, done](QDBusPendingCallWatcher*) {
            // The watcher is still emitting its own signal, so it may only be deleted once control
            // is back in the event loop.
            watcher->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *watcher;
            if (reply.isError()) {
                // Not running here (or not answering): the interfaces tell.
                done(Answer{anyVpnInterface(), Source::interfaces});
                return;
            }
            QList<QDBusObjectPath> paths;
            const QVariant value = reply.value().variant();
            // The list inside the variant may still be marshalled as a QDBusArgument or already be
            // a Qt list, so both forms are taken.
            if (value.userType() == qMetaTypeId<QDBusArgument>())
                value.value<QDBusArgument>() >> paths;
            else
                paths = value.value<QList<QDBusObjectPath>>();
            // With no connections there would be no later reply to bring the count to zero, so the
            // answer has to be given here.
            if (paths.isEmpty()) {
                done(Answer{false, Source::networkManager});
                return;
            }
            struct Pending {
                int left = 0;
                bool vpn = false;
                std::function<void(Answer)> done;
            };
            // The reply handlers share this state and keep it alive until the last of them is
            // gone. The count is complete before the first call is sent: three paths take it from
            // 3 to 0, and the third reply answers. All handlers run on one thread, so no lock is
            // needed.
            auto pending = std::make_shared<Pending>(Pending{int(paths.size()), false, done});
            for (const QDBusObjectPath& path : paths) {
                auto* each = new QDBusPendingCallWatcher(
                    bus_.asyncCall(propertiesCall(path.path(), QStringLiteral("GetAll"), {activeInterface}),
                                   callTimeoutMs),
                    this);
                connect(each, &QDBusPendingCallWatcher::finished, this,
                        [each, pending](QDBusPendingCallWatcher*) {
                            each->deleteLater();
                            const QDBusPendingReply<QVariantMap> properties = *each;
                            if (!properties.isError()) {
                                const QVariantMap p = properties.value();
                                const QString type = p.value(QStringLiteral("Type")).toString();
                                const bool tunnel = p.value(QStringLiteral("Vpn")).toBool() ||
                                                    type == QLatin1String("vpn") ||
                                                    type == QLatin1String("wireguard");
                                // A tunnel that is still connecting or already closing does not
                                // count. One active tunnel is enough, and later replies never
                                // reset the flag.
                                if (tunnel && p.value(QStringLiteral("State")).toUInt() == activated)
                                    pending->vpn = true;
                            }
                            // This stands outside the error check so that a failed or timed-out
                            // reply is counted too; otherwise the caller would never get its
                            // answer.
                            if (--pending->left == 0)
                                pending->done(Answer{pending->vpn, Source::networkManager});
                        });
            }
        });
}

} // namespace velmora::platform
