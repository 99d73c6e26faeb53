#pragma once

#include "extension/WebRTCSessionControlling.h"
#include "platform/cameraextension/PixelBuffer.h"
#include "platform/foundation/DistributedNotificationCenter.h"

#include <QColor>
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::test {

// The extension program as the system starts it, its output on the test's; ended when this goes.
class ExtensionProgram {
public:
    ExtensionProgram();
    ~ExtensionProgram();
    ExtensionProgram(const ExtensionProgram&) = delete;
    ExtensionProgram& operator=(const ExtensionProgram&) = delete;
    // Started, and its camera listed on PipeWire.
    bool start();
    // Asked to end, and killed when it does not; whether it has ended.
    bool stop();

private:
    QProcess process_;
};

// The application's side of the session bus: owns the application's name, records what the extension
// posts and posts as the application.
class AppSide {
public:
    AppSide();
    ~AppSide();
    void post(const QString& name, const std::optional<QString>& object = std::nullopt);
    // Gives the application's name back, for the application's own code in this process to take; what the
    // extension posts is still recorded.
    void releaseName();
    std::vector<std::pair<QString, std::optional<QString>>> received() const;
    QStringList statusTexts() const;
    int count(const QString& name) const;
    bool waitForStatus(const QString& text, int timeoutMs = 30000) const;

private:
    QDBusConnection connection_;
    std::unique_ptr<platform::DistributedNotificationCenter> center_;
    mutable std::mutex mutex_;
    std::vector<std::pair<QString, std::optional<QString>>> received_;
};

// The extension's side of the session bus, on a connection of its own so that the extension's name is
// given back when the test ends.
class ExtensionSide {
public:
    ExtensionSide();
    ~ExtensionSide();
    platform::DistributedNotificationCenter& center() { return *center_; }

private:
    QDBusConnection connection_;
    std::unique_ptr<platform::DistributedNotificationCenter> center_;
};

// Stands for the WebRTC session: records what the device asks of it.
class RecordingSession : public extension::WebRTCSessionControlling {
public:
    void restartWebRTC(bool forceStart) override { record(forceStart ? "restart(force)" : "restart"); }
    void stopWebRTC() override { record("stop"); }
    void killWebRTC() override { record("kill"); }
    void forceStartWebRTC() override { record("forceStart"); }
    void notifyServerThatWeWantToWatch() override { record("wantToWatch"); }
    bool webRTCClientIsConnected() const override { return connected.load(); }

    QStringList calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::atomic<bool> connected{false};

private:
    void record(const char* call) {
        std::lock_guard lock(mutex_);
        calls_.append(QString::fromLatin1(call));
    }
    mutable std::mutex mutex_;
    QStringList calls_;
};

// A solid picture in any of our pixel formats.
platform::camera::PixelBufferRef solidPixelBuffer(platform::camera::PixelFormat format, int width, int height,
                                                  const QColor& colour);

} // namespace velmora::test
