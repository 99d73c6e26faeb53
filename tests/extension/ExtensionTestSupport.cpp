/*
 * Lets tests stand on either side of the session bus, run the real extension process, and make
 * solid-colour frames. The two bus sides each open a named connection and build a notification
 * center on it. On the application side an observer fills a mutex-guarded list, and the status and
 * count queries work on copies of that list, so a test can poll while notifications still arrive.
 */
#include "tests/extension/ExtensionTestSupport.h"

#include "tests/support/CameraClients.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/Wait.h"

#include <algorithm>

namespace velmora::test {

using platform::DistributedNotificationCenter;
using namespace platform::camera;

ExtensionProgram::ExtensionProgram() {
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
}

ExtensionProgram::~ExtensionProgram() {
    stop();
}

bool ExtensionProgram::start() {
    process_.start(QStringLiteral(VELMORA_BINARY_DIR "/bin/VelmoraCameraExtension"), {});
    // A running process is not enough: its camera node appears later, so success also needs the
    // node to be listed. If the process fails to start, the node is not waited for.
    return process_.waitForStarted() && PipeWireFixture::waitForNode(QStringLiteral("velmora-camera"));
}

bool ExtensionProgram::stop() {
    // Covers a process that never started as well as one already stopped, so the destructor can
    // call this again after a test did.
    if (process_.state() == QProcess::NotRunning)
        return true;
    // The polite request gets 10 seconds, then the kill gets another 10, so a stuck process can
    // hold the test for about 20 seconds.
    process_.terminate();
    if (process_.waitForFinished(10000))
        return true;
    process_.kill();
    return process_.waitForFinished(10000);
}

AppSide::AppSide()
    : connection_(QDBusConnection::connectToBus(QString::fromStdString(TestEnvironment::busAddress()),
                                                QStringLiteral("app-side"))) {
    center_ = std::make_unique<DistributedNotificationCenter>(connection_);
    center_->setOwnProgram(DistributedNotificationCenter::Program::Application);
    center_->addObserver(QString(), nullptr,
                         [this](const QString& name, const std::optional<QString>& object) {
                             std::lock_guard lock(mutex_);
                             received_.emplace_back(name, object);
                         });
}

AppSide::~AppSide() {
    // The observer writes to received_ under mutex_, and both are declared after center_, so they
    // would be destroyed before it. Resetting here ends the center first, while its connection is
    // still open.
    center_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("app-side"));
}

void AppSide::post(const QString& name, const std::optional<QString>& object) {
    center_->post(name, object);
}

void AppSide::releaseName() {
    center_->releaseOwnName();
}

std::vector<std::pair<QString, std::optional<QString>>> AppSide::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

QStringList AppSide::statusTexts() const {
    QStringList texts;
    for (const auto& [name, object] : received())
        if (name == QLatin1String("updateLabelNotificationFromExtension") && object)
            texts.append(*object);
    return texts;
}

int AppSide::count(const QString& name) const {
    int n = 0;
    for (const auto& entry : received())
        n += entry.first == name;
    return n;
}

bool AppSide::waitForStatus(const QString& text, int timeoutMs) const {
    // Looks through everything recorded since construction, so a text that arrived earlier
    // satisfies the wait at once. To wait for a repeat, compare counts instead.
    return waitFor([&] { return statusTexts().contains(text); }, timeoutMs);
}

ExtensionSide::ExtensionSide()
    : connection_(QDBusConnection::connectToBus(QString::fromStdString(TestEnvironment::busAddress()),
                                                QStringLiteral("extension-side"))) {
    center_ = std::make_unique<DistributedNotificationCenter>(connection_);
    center_->setOwnProgram(DistributedNotificationCenter::Program::Extension);
}

ExtensionSide::~ExtensionSide() {
    center_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("extension-side"));
}

PixelBufferRef solidPixelBuffer(PixelFormat format, int width, int height, const QColor& colour) {
    auto buffer = PixelBuffer::create(format, width, height);
    const int r = colour.red(), g = colour.green(), b = colour.blue();
    const auto [y, u, v] = limitedRangeYuv(colour);
    // Repeats the pattern across the whole stride, padding included, and restarts it on each row.
    // With a four-byte pattern, byte 5 takes pattern[1].
    auto fillPlane = [&](int plane, const std::vector<uint8_t>& pattern) {
        for (int row = 0; row < buffer->plane(plane).height; ++row) {
            uint8_t* line =
                buffer->baseAddress(plane) + static_cast<size_t>(row) * buffer->bytesPerRow(plane);
            for (int i = 0; i < buffer->bytesPerRow(plane); ++i)
                line[i] = pattern[static_cast<size_t>(i) % pattern.size()];
        }
    };
    auto u8 = [](int n) { return static_cast<uint8_t>(std::clamp(n, 0, 255)); };
    switch (format) {
    case PixelFormat::BGRA:
    case PixelFormat::BGRx:
        fillPlane(0, {u8(b), u8(g), u8(r), 255});
        break;
    case PixelFormat::RGBA:
    case PixelFormat::RGBx:
        fillPlane(0, {u8(r), u8(g), u8(b), 255});
        break;
    case PixelFormat::I420:
        fillPlane(0, {u8(y)});
        fillPlane(1, {u8(u)});
        fillPlane(2, {u8(v)});
        break;
    case PixelFormat::NV12:
        fillPlane(0, {u8(y)});
        fillPlane(1, {u8(u), u8(v)});
        break;
    case PixelFormat::YUY2:
        // Four bytes carry two pixels: each has its own y, and they share one u and v.
        fillPlane(0, {u8(y), u8(u), u8(y), u8(v)});
        break;
    }
    return buffer;
}

} // namespace velmora::test
