/*
 * Installs, replaces, removes and starts the extension for the current user, and treats ownership
 * of its session-bus name as the sign that a copy runs. Activation compares the bundled copy with
 * the installed one, asks the delegate if versions differ, then copies the program and registers
 * it. Registration is a systemd user unit where the user's systemd runs, and a desktop autostart
 * entry otherwise. The slow steps are chained through callbacks on QProcess and QTimer, so the
 * calling thread needs an event loop until the request gets its last answer.
 */
#include "platform/systemextensions/UserServiceExtensionBackend.h"

#include "platform/foundation/ChildProcess.h"
#include "platform/foundation/DesktopExec.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/ProcessHandle.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <sys/types.h>

namespace velmora::platform {

namespace {

// These numbers reach the delegate as SystemExtensionError::code. `notFound` also covers an
// identifier that is refused, `cannotInstall` covers the file steps, and `serviceFailed` means
// systemctl could not enable the unit.
enum ErrorCode {
    notFound = 1,
    cannotInstall = 2,
    didNotStart = 3,
    replacementCancelled = 4,
    serviceFailed = 5
};

SystemExtensionError error(int code, const QString& text) {
    return SystemExtensionError{code, text};
}

// Polls on the main loop; `done` gets whether the condition held in time.
void waitUntil(std::function<bool()> condition, int timeoutMs, std::function<void(bool)> done) {
    // A condition that already holds calls `done` before this function returns, so callers must
    // not rely on it coming later.
    if (condition()) {
        done(true);
        return;
    }
    auto* timer = new QTimer();
    // The count is shared because the slot's captures are const. It drops by 100 per tick, so a
    // timeout of 250 goes to 150, 50 and -50, and gives up on the third tick, after about 300 ms.
    // The condition is tested before the time is judged, so a success on the last tick still
    // counts.
    auto remaining = std::make_shared<int>(timeoutMs);
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, remaining, condition = std::move(condition), done = std::move(done)] {
                         *remaining -= timer->interval();
                         const bool held = condition();
                         if (held || *remaining <= 0) {
                             timer->stop();
                             timer->deleteLater();
                             done(held);
                         }
                     });
    timer->start();
}

// systemctl --user, with its arguments as a list; `done` gets the failure text or nothing.
void systemctl(const QStringList& arguments, std::function<void(std::optional<QString>)> done) {
    auto* process = new QProcess();
    process->setProgram(QStringLiteral("systemctl"));
    process->setArguments(QStringList{QStringLiteral("--user")} + arguments);
    // systemctl reports errors on standard error; merging the channels lets readAll return that
    // text as the failure message.
    process->setProcessChannelMode(QProcess::MergedChannels);
    ChildProcess::keepOnlyStandardStreams(*process);
    QObject::connect(process, &QProcess::finished, process,
                     [process, done](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         // Any exit other than a normal one with code 0 passes a set optional,
                         // even if the text is empty. Callers therefore test whether it is set,
                         // not what it says.
                         if (status == QProcess::NormalExit && code == 0)
                             done(std::nullopt);
                         else
                             done(QString::fromUtf8(process->readAll()).trimmed());
                     });
    // A process that never started emits no finished signal, so it is reported here. Other errors,
    // such as a crash, are followed by finished; returning early for them keeps `done` from being
    // called twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        process->deleteLater();
        done(QStringLiteral("systemctl could not be started"));
    });
    process->start();
}

// Quoting of one word of a systemd unit's ExecStart.
QString unitExecQuoted(const QString& path) {
    QString out = path;
    // Backslashes are doubled first, or those added for the quotes would be doubled too. Percent
    // and dollar signs are doubled because systemd expands them: /opt/a "b"/50% becomes "/opt/a
    // \"b\"/50%%".
    out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    out.replace(QLatin1String("\""), QLatin1String("\\\""));
    out.replace(QLatin1String("%"), QLatin1String("%%"));
    out.replace(QLatin1String("$"), QLatin1String("$$"));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// What the install writes is the user's alone whatever the umask: folders 0700, files 0600, the program
// 0700. Folders that exist already (the desktop's own) keep their modes; those made here get 0700.
bool makePrivateFolder(const QString& path) {
    const QString parent = QFileInfo(path).absolutePath();
    if (QFileInfo(path).isDir())
        return true;
    // Missing parents are made first, from the top down, so each new level gets the private mode.
    // The recursion ends at the first folder that exists, or where a path is its own parent.
    if (parent != path && !makePrivateFolder(parent))
        return false;
    // If mkdir fails because something else made the folder in the meantime, the second check
    // still counts it as success.
    return QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
           QFileInfo(path).isDir();
}

// QSaveFile writes to a temporary file and renames it on commit, so a reader sees the old content
// or the new, not half of it. A failed write makes commit return false, which is why the write's
// own result is not checked. The permissions are set before the rename.
bool writeFile(const QString& path, const QByteArray& content) {
    makePrivateFolder(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.commit();
}

// Ends the copy that owns the extension's bus name: it is ours by that name, so it is stopped by its id,
// held first and then asked again, so that a process that took the id of a copy that ended meanwhile is left
// alone.
void stopRunningCopy(const QString& identifier) {
    auto* iface = QDBusConnection::sessionBus().interface();
    if (!iface)
        return;
    const QDBusReply<uint> pid = iface->servicePid(identifier);
    // Ids 0 and 1 are refused: to kill(), 0 means the caller's whole process group, and 1 is the
    // init process.
    if (pid.isValid() && pid.value() > 1)
        ProcessHandle::open(static_cast<pid_t>(pid.value()), [iface, &identifier](pid_t held) {
            const QDBusReply<uint> owner = iface->servicePid(identifier);
            return owner.isValid() && static_cast<pid_t>(owner.value()) == held;
        }).signal(SIGTERM);
}

} // namespace

QString UserServiceExtensionBackend::installFolder(const QString& identifier) {
    return Folders::applicationSupport() + QStringLiteral("/SystemExtensions/") + identifier;
}

// The description must name the same identifier as the folder it lies in; a mismatch counts as not
// installed.
std::optional<ExtensionBundle> UserServiceExtensionBackend::installedBundle(const QString& identifier) {
    auto bundle = ExtensionBundle::open(installFolder(identifier) + QStringLiteral("/") + identifier +
                                        QStringLiteral(".info"));
    if (bundle && bundle->identifier != identifier)
        return std::nullopt;
    return bundle;
}

SystemExtensionProperties UserServiceExtensionBackend::properties(const ExtensionBundle& bundle) {
    SystemExtensionProperties p;
    p.bundleIdentifier = bundle.identifier;
    p.bundleShortVersion = bundle.shortVersion;
    p.bundleVersion = bundle.version;
    p.url = QUrl::fromLocalFile(bundle.executablePath).toString();
    return p;
}

// Needs both the private socket of a running user instance and the systemctl program. An installed
// systemctl alone does not prove that the session has a user manager to talk to.
bool UserServiceExtensionBackend::userSystemdRuns() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/systemd/private")) &&
           !QStandardPaths::findExecutable(QStringLiteral("systemctl")).isEmpty();
}

QString UserServiceExtensionBackend::unitName(const QString& identifier) {
    return identifier + QStringLiteral(".service");
}

QString UserServiceExtensionBackend::unitPath(const QString& identifier) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/systemd/user/") + unitName(identifier);
}

QString UserServiceExtensionBackend::autostartPath(const QString& identifier) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + identifier + QStringLiteral(".desktop");
}

// With three seconds between restarts, a copy that crashes at once uses up its ten starts in about
// half a minute, well inside the 120-second window. `After` only sets the order and does not
// itself start PipeWire.
QString UserServiceExtensionBackend::unitText(const QString& program) {
    // A crashed copy comes back after a pause, and one that keeps crashing is given up after ten starts in
    // two minutes (the application logs it). A copy that ends because another owns the camera's bus name
    // ends with success, so it is not started again.
    return QStringLiteral("[Unit]\nDescription=VELMORA CAMERA\nAfter=pipewire.service\n"
                          "StartLimitIntervalSec=120\nStartLimitBurst=10\n\n"
                          "[Service]\nExecStart=%1\nRestart=on-failure\nRestartSec=3\n\n"
                          "[Install]\nWantedBy=default.target\n")
        .arg(unitExecQuoted(program));
}

bool UserServiceExtensionBackend::isRunning(const QString& identifier) {
    auto* iface = QDBusConnection::sessionBus().interface();
    return iface && iface->isServiceRegistered(identifier);
}

// Does nothing when no copy is installed or one already runs. The unit is used only if its file
// exists, because an install made without systemd has just an autostart entry; the program is then
// started directly. The outcome is not reported to the caller.
void UserServiceExtensionBackend::startInstalledIfNeeded(const QString& identifier) {
    const auto installed = installedBundle(identifier);
    if (!installed || isRunning(identifier))
        return;
    if (userSystemdRuns() && QFileInfo::exists(unitPath(identifier))) {
        systemctl({QStringLiteral("start"), unitName(identifier)}, [](std::optional<QString>) {});
        return;
    }
    ChildProcess::startDetached(installed->executablePath, {});
}

void UserServiceExtensionBackend::perform(const std::shared_ptr<SystemExtensionRequest>& request) {
    // Every path below is built from the identifier: one that is not a plain reverse-domain name touches
    // nothing.
    if (!ExtensionBundle::isSafeIdentifier(request->identifier())) {
        // A properties request has no failure case here: a refused identifier gives the same empty
        // list as an extension that is not installed.
        if (request->kind() == SystemExtensionRequest::Kind::properties)
            request->answerFoundProperties({});
        else
            request->answerFailed(
                error(notFound, QStringLiteral("The camera extension's name is not valid.")));
        return;
    }
    switch (request->kind()) {
    case SystemExtensionRequest::Kind::properties: {
        std::vector<SystemExtensionProperties> found;
        if (const auto installed = installedBundle(request->identifier()))
            found.push_back(properties(*installed));
        request->answerFoundProperties(found);
        break;
    }
    case SystemExtensionRequest::Kind::activation:
        activate(request);
        break;
    case SystemExtensionRequest::Kind::deactivation:
        deactivate(request);
        break;
    }
}

void UserServiceExtensionBackend::activate(const std::shared_ptr<SystemExtensionRequest>& request) {
    const auto lookup = ExtensionBundles::findBundled();
    const QString identifier = request->identifier();
    if (!lookup.bundle || lookup.bundle->identifier != identifier) {
        request->answerFailed(error(notFound, QStringLiteral("The camera extension %1 was not found in %2.")
                                                  .arg(identifier, ExtensionBundles::folder())));
        return;
    }
    const ExtensionBundle source = *lookup.bundle;
    const auto installed = installedBundle(identifier);
    // Any difference in version or build asks the delegate, including a bundled copy older than
    // the installed one. Equal versions go straight to install, which then repairs or registers
    // without asking.
    if (installed && installed->versionWithBuild() != source.versionWithBuild()) {
        // The decision comes later, on the request's queue, so the callback owns copies of the
        // request and the source. It captures no backend and so does not depend on this object
        // still existing.
        request->answerReplacing(
            properties(*installed), properties(source),
            [request, source](SystemExtensionReplacementAction action) {
                if (action == SystemExtensionReplacementAction::replace)
                    install(request, source, true);
                else
                    request->answerFailed(error(replacementCancelled,
                                                QStringLiteral("The installed camera extension was kept.")));
            });
        return;
    }
    install(request, source, false);
}

void UserServiceExtensionBackend::install(const std::shared_ptr<SystemExtensionRequest>& request,
                                          const ExtensionBundle& source, bool replacing) {
    const QString identifier = source.identifier;
    const QString folder = installFolder(identifier);
    const QString program = folder + QStringLiteral("/") + QFileInfo(source.executablePath).fileName();
    auto fail = [request](const QString& text) { request->answerFailed(error(cannotInstall, text)); };

    // Everything is captured by value because this may run from a timer long after install has
    // returned. Each failure answers the request and leaves at once, so the request gets one final
    // answer.
    auto copyAndRegister = [request, source, identifier, folder, program, replacing, fail] {
        if (!makePrivateFolder(folder) ||
            !QFile::setPermissions(folder,
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return fail(QStringLiteral("The folder %1 could not be created.").arg(folder));
        // Equal versions skip the copy only if the program is executable and its description can
        // be read; a missing or damaged install is copied again. A replacement is always copied.
        const bool sameCopy = !replacing && QFileInfo(program).isExecutable() && installedBundle(identifier);
        if (!sameCopy) {
            // Copied under a temporary name and renamed, so a running copy keeps its own file until it ends.
            const QString temporary = program + QStringLiteral(".new");
            // QFile::copy and QFile::rename both refuse an existing target, so a leftover
            // temporary file and the old program are removed before each. Removing the program
            // only drops its name; a process running it keeps the file open.
            QFile::remove(temporary);
            if (!QFile::copy(source.executablePath, temporary) ||
                !QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner))
                return fail(QStringLiteral("The camera extension could not be copied to %1.").arg(folder));
            QFile::remove(program);
            if (!QFile::rename(temporary, program))
                return fail(QStringLiteral("The camera extension could not be copied to %1.").arg(folder));
        }
        // Written after the program is in place, with the path changed from the bundled program to
        // the installed one. startInstalledIfNeeded later starts the path it reads back from the
        // installed description.
        ExtensionBundle copy = source;
        copy.executablePath = program;
        if (!copy.writeInfo(folder + QStringLiteral("/") + identifier + QStringLiteral(".info")))
            return fail(QStringLiteral("The camera extension's information could not be written."));

        // Success is judged by the bus name appearing, not by systemctl or the launch returning.
        // If a copy already owns the name, the request finishes at once.
        auto awaitStart = [request, identifier] {
            waitUntil([identifier] { return isRunning(identifier); }, startTimeoutMs,
                      [request](bool started) {
                          if (started)
                              request->answerFinished(SystemExtensionRequestResult::completed);
                          else
                              request->answerFailed(
                                  error(didNotStart, QStringLiteral("The camera extension did not start.")));
                      });
        };

        if (userSystemdRuns()) {
            const QString unit = unitText(program);
            if (!writeFile(unitPath(identifier), unit.toUtf8()))
                return fail(
                    QStringLiteral("The user service %1 could not be written.").arg(unitPath(identifier)));
            // A copy that already runs (started beside the application) keeps the camera: a second one
            // would publish a second camera, so the service only starts with the next session.
            QStringList enable{QStringLiteral("enable")};
            if (!isRunning(identifier))
                enable << QStringLiteral("--now");
            enable << unitName(identifier);
            // systemd has to read the new unit file before it can enable it. The reload's own
            // result is ignored; a failure to enable is what fails the request.
            systemctl({QStringLiteral("daemon-reload")},
                      [request, identifier, replacing, awaitStart, enable](auto) {
                          systemctl(enable, [request, identifier, replacing,
                                             awaitStart](std::optional<QString> failure) {
                              if (failure)
                                  return request->answerFailed(error(serviceFailed, *failure));
                              // After a replacement the unit is restarted, so that an old copy
                              // still running under it gives way to the new program. The restart's
                              // result is ignored because awaitStart decides.
                              if (replacing)
                                  systemctl({QStringLiteral("restart"), unitName(identifier)},
                                            [awaitStart](auto) { awaitStart(); });
                              else
                                  awaitStart();
                          });
                      });
            return;
        }
        const QString entry =
            QStringLiteral("[Desktop Entry]\nType=Application\nName=VELMORA CAMERA\n"
                           "Comment=The VELMORA CAMERA virtual camera\nExec=%1\n"
                           "NoDisplay=true\nTerminal=false\nX-GNOME-Autostart-enabled=true\n")
                .arg(desktopExecQuoted(program));
        // Without systemd the autostart entry serves later logins, and the direct launch below
        // serves the current session. A copy that already runs is not started a second time.
        if (!writeFile(autostartPath(identifier), entry.toUtf8()))
            return fail(QStringLiteral("The autostart entry %1 could not be written.")
                            .arg(autostartPath(identifier)));
        if (!isRunning(identifier) && !ChildProcess::startDetached(program, {}))
            return request->answerFailed(
                error(didNotStart, QStringLiteral("The camera extension did not start.")));
        awaitStart();
    };

    // Only a replacement with a running copy has to wait; a first install, or a repair of the same
    // version, leaves any running copy alone.
    if (!replacing || !isRunning(identifier)) {
        copyAndRegister();
        return;
    }
    // The old copy goes first, so that the new one can take the camera's name.
    if (userSystemdRuns() && QFileInfo::exists(unitPath(identifier)))
        systemctl({QStringLiteral("stop"), unitName(identifier)}, [](auto) {});
    else
        stopRunningCopy(identifier);
    // The result is ignored on purpose: if the old copy has not ended in time, the new files are
    // still installed.
    waitUntil([identifier] { return !isRunning(identifier); }, stopTimeoutMs,
              [copyAndRegister](bool) { copyAndRegister(); });
}

void UserServiceExtensionBackend::deactivate(const std::shared_ptr<SystemExtensionRequest>& request) {
    const QString identifier = request->identifier();
    // Both kinds of registration are removed, since the install may have been made with or without
    // systemd. Files that do not exist are no error, so removing an extension that is not
    // installed still finishes.
    auto removeFiles = [identifier] {
        QFile::remove(autostartPath(identifier));
        QFile::remove(unitPath(identifier));
        QDir(installFolder(identifier)).removeRecursively();
    };
    auto awaitStop = [request, identifier] {
        waitUntil([identifier] { return !isRunning(identifier); }, stopTimeoutMs,
                  [request](bool stopped) {
                      // Removed for good; a copy that would not end now is gone at the next login.
                      request->answerFinished(stopped
                                                  ? SystemExtensionRequestResult::completed
                                                  : SystemExtensionRequestResult::willCompleteAfterReboot);
                  });
    };
    if (userSystemdRuns() && QFileInfo::exists(unitPath(identifier))) {
        // The unit is disabled and stopped while its file still exists, and only then are the
        // files deleted and systemd told to reload. Failures along the way do not stop the
        // removal.
        systemctl({QStringLiteral("disable"), QStringLiteral("--now"), unitName(identifier)},
                  [removeFiles, awaitStop, identifier](auto) {
                      removeFiles();
                      systemctl({QStringLiteral("daemon-reload")}, [awaitStop, identifier](auto) {
                          // systemctl stops only a copy that belongs to the unit. One started
                          // beside the application still owns the bus name here and is ended
                          // through its process id.
                          if (isRunning(identifier))
                              stopRunningCopy(identifier);
                          awaitStop();
                      });
                  });
        return;
    }
    removeFiles();
    stopRunningCopy(identifier);
    awaitStop();
}

} // namespace velmora::platform
