// GLib before Qt: its headers use "signals" as a plain name.
#include <gio/gio.h>

#include "platform/security/Keychain.h"

#include "platform/dispatch/DispatchQueue.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <qt6keychain/keychain.h>

namespace velmora::platform {

namespace {

DispatchQueue& keychainQueue() {
    static DispatchQueue queue(QStringLiteral("com.velmoracamera.keychain"));
    static std::once_flag once;
    std::call_once(once, [] {
        // The secret store talks over GLib's shared session connection, which by default terminates the
        // whole program when the bus goes away; losing the store must only make its calls fail. The
        // reference is kept so that the shared connection, and with it this setting, stays.
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
            g_dbus_connection_set_exit_on_close(bus, FALSE);
    });
    return queue;
}

// A secret store that asks the user for a password would otherwise hold the caller for ever.
constexpr int storeTimeoutMs = 15000;
std::atomic<bool> storeGivenUp{false};

// Items go into the store's default collection. Without one, the store would ask the user on screen to
// create it and hold the call until someone answers; such a store counts as absent instead.
bool hasDefaultCollection() {
    QDBusInterface service(QStringLiteral("org.freedesktop.secrets"),
                           QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
    if (!service.isValid())
        return false;
    service.setTimeout(storeTimeoutMs);
    QDBusReply<QDBusObjectPath> alias = service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    return alias.isValid() && alias.value().path() != QStringLiteral("/");
}

// Runs one job to its end on the keychain queue; the job's outcome is read by `collect` there.
template <typename Job, typename Collect>
bool runJob(std::unique_ptr<Job>& owned, Collect collect, QString* error) {
    bool ok = false;
    QString message;
    if (storeGivenUp) {
        if (error)
            *error = QStringLiteral("the secret store did not answer before");
        return false;
    }
    if (!hasDefaultCollection()) {
        if (error)
            *error = QStringLiteral("no secret store with a default collection");
        return false;
    }
    keychainQueue().sync([&] {
        Job& job = *owned;
        job.setAutoDelete(false);
        job.setInsecureFallback(false);
        QEventLoop loop;
        bool finished = false;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        QTimer::singleShot(storeTimeoutMs, &loop, &QEventLoop::quit);
        job.start();
        if (!finished)
            loop.exec();
        if (!finished) {
            // A store that waits for a password prompt would hold every later call as long: it is given
            // up for the rest of the run.
            storeGivenUp = true;
            message = QStringLiteral("the secret store did not answer");
            // The store may still answer later: the job then removes itself.
            job.setAutoDelete(true);
            owned.release();
            return;
        }
        ok = collect(job);
        if (!ok)
            message = job.errorString();
    });
    if (error)
        *error = message;
    return ok;
}

} // namespace

Keychain::Keychain(QString service) : service_(std::move(service)) {}

std::optional<QString> Keychain::read(const QString& key, QString* error) const {
    std::optional<QString> value;
    bool ok = false;
    keychainQueue().sync([&] {
        auto job = std::make_unique<QKeychain::ReadPasswordJob>(service_);
        job->setKey(key);
        ok = runJob(
            job,
            [&](QKeychain::ReadPasswordJob& j) {
                if (j.error() != QKeychain::NoError)
                    return false;
                value = j.textData();
                return true;
            },
            error);
    });
    if (!ok)
        return std::nullopt;
    return value;
}

bool Keychain::write(const QString& key, const QString& value, QString* error) {
    bool ok = false;
    keychainQueue().sync([&] {
        auto job = std::make_unique<QKeychain::WritePasswordJob>(service_);
        job->setKey(key);
        job->setTextData(value);
        ok = runJob(
            job, [](QKeychain::WritePasswordJob& j) { return j.error() == QKeychain::NoError; }, error);
    });
    return ok;
}

bool Keychain::remove(const QString& key, QString* error) {
    bool ok = false;
    keychainQueue().sync([&] {
        auto job = std::make_unique<QKeychain::DeletePasswordJob>(service_);
        job->setKey(key);
        ok = runJob(
            job,
            [](QKeychain::DeletePasswordJob& j) {
                return j.error() == QKeychain::NoError || j.error() == QKeychain::EntryNotFound;
            },
            error);
    });
    return ok;
}

} // namespace velmora::platform
