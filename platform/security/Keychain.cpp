// GLib before Qt: its headers use "signals" as a plain name.
#include <gio/gio.h>

#include "platform/security/Keychain.h"

#include "platform/dispatch/DispatchQueue.h"

#include <QEventLoop>
#include <QTimer>
#include <chrono>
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
// Once the store has not answered, later calls fail at once for a while instead of each waiting out the
// timeout again (a launch makes several calls in a row). Touched only on the keychain queue.
constexpr auto unansweredPause = std::chrono::seconds(60);
std::chrono::steady_clock::time_point unansweredUntil{};

// Runs one job to its end on the keychain queue; the job's outcome is read by `collect` there.
template <typename Job, typename Collect> bool runJob(Job& job, Collect collect, QString* error) {
    bool ok = false;
    QString message;
    keychainQueue().sync([&] {
        if (std::chrono::steady_clock::now() < unansweredUntil) {
            message = QStringLiteral("the secret store did not answer");
            return;
        }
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
            message = QStringLiteral("the secret store did not answer");
            unansweredUntil = std::chrono::steady_clock::now() + unansweredPause;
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
        QKeychain::ReadPasswordJob job(service_);
        job.setKey(key);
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
        QKeychain::WritePasswordJob job(service_);
        job.setKey(key);
        job.setTextData(value);
        ok = runJob(
            job, [](QKeychain::WritePasswordJob& j) { return j.error() == QKeychain::NoError; }, error);
    });
    return ok;
}

bool Keychain::remove(const QString& key, QString* error) {
    bool ok = false;
    keychainQueue().sync([&] {
        QKeychain::DeletePasswordJob job(service_);
        job.setKey(key);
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
