#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace velmora::platform {

// One network interface as the kernel describes it (sysfs /sys/class/net/<name>).
struct NetworkInterfaceInfo {
    QString name;
    bool up = false;
    int type = 0;                 // ARPHRD_* of "type"
    QString devType;              // DEVTYPE of "uevent": "wireguard", "xfrm", "vlan", ...
    std::optional<uint> tunFlags; // "tun_flags" of a tun or tap device
};

// Where the interfaces are read from: the kernel here, a table in tests.
class NetworkInterfaceSource {
public:
    virtual ~NetworkInterfaceSource() = default;
    virtual QList<NetworkInterfaceInfo> interfaces() const = 0;
};

class SysfsInterfaceSource : public NetworkInterfaceSource {
public:
    explicit SysfsInterfaceSource(QString root = QStringLiteral("/sys/class/net"));
    QList<NetworkInterfaceInfo> interfaces() const override;

private:
    QString root_;
};

// Whether a VPN carries this machine's traffic. Where NetworkManager runs, it is asked over D-Bus for an
// active VPN or WireGuard connection; elsewhere the interfaces are judged by their kind (WireGuard, IPsec
// XFRM, a tun device in tun mode, PPP), never by their names: a virtual machine's tap device is no VPN.
// The question never blocks the caller's thread.
class VpnDetector : public QObject {
    Q_OBJECT
public:
    enum class Source { networkManager, interfaces };
    struct Answer {
        bool active = false;
        Source source = Source::interfaces;
    };

    VpnDetector(QDBusConnection bus, std::unique_ptr<NetworkInterfaceSource> interfaces,
                QObject* parent = nullptr);
    // The system bus and the kernel's interfaces.
    static VpnDetector& shared();

    // The answer arrives on this object's thread, once.
    void check(std::function<void(Answer)> done);

    static bool isVpnInterface(const NetworkInterfaceInfo& interface);
    bool anyVpnInterface() const;

private:
    void askNetworkManager(std::function<void(Answer)> done);

    QDBusConnection bus_;
    std::unique_ptr<NetworkInterfaceSource> interfaces_;
};

} // namespace velmora::platform
