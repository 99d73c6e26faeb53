#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

typedef struct _GstElement GstElement;

// Camera clients for tests and benchmarks: readers and writers of the camera's PipeWire nodes, in this
// process through GStreamer or in a process of their own.
namespace velmora::test {

// A real camera client: GStreamer's pipewiresrc reading the camera node into an appsink.
class CameraReader {
public:
    explicit CameraReader(const QString& target = QStringLiteral("velmora-camera"));
    ~CameraReader();
    bool start();
    void stop();
    int frames() const { return frames_.load(); }
    // Caps of the last frame: format, width, height, framerate numerator.
    QString format() const;
    int width() const;
    int height() const;
    int framerate() const;
    // Colour of the last frame at a point (BGRA frames).
    QColor pixel(int x, int y) const;
    // A copy of the last frame.
    QImage lastFrame() const;
    bool waitForFrames(int count, int timeoutMs = 30000) const;
    // Waits until the last frame shows this colour at the centre.
    bool waitForCentre(const QColor& colour, int tolerance = 12, int timeoutMs = 30000) const;
    // When the colour now at the centre first arrived (milliseconds since the epoch), stamped on the
    // streaming thread, so a busy waiting thread does not move it.
    double centreSince() const;
    // From now on, every frame whose centre is not this colour is counted: whether a picture held over a
    // time, in every frame, not only in the ones a waiting thread happened to look at.
    void watchCentre(const QColor& colour, int tolerance = 12);
    int framesWatched() const;
    int framesOffWatched() const;
    // The centre of the first frame that was off, invalid when none was.
    QColor firstOffWatched() const;

private:
    static int onSample(GstElement* sink, void* self);
    // pixel() with mutex_ already held.
    QColor pixelLocked(int x, int y) const;
    GstElement* pipeline_ = nullptr;
    int connection_ = -1;
    std::atomic<int> frames_{0};
    mutable std::mutex mutex_;
    QString format_;
    int width_ = 0;
    int height_ = 0;
    int framerate_ = 0;
    std::vector<uint8_t> last_;
    QColor centre_;
    double centreSince_ = 0;
    std::optional<QColor> watched_;
    int watchTolerance_ = 0;
    int framesWatched_ = 0;
    int framesOffWatched_ = 0;
    QColor firstOffWatched_;
};

// A real client writing video into the sink node: a solid colour, I420 640 x 480 at 15 frames a second,
// from a PipeWire stream of its own. Not GStreamer's pipewiresink: it deadlocks now and then as it starts
// (its pool lock and its loop's lock, taken in turn by its two threads), more often on a busy machine.
class SinkWriter {
public:
    explicit SinkWriter(QColor colour, const QString& target = QStringLiteral("velmora-camera-sink"));
    ~SinkWriter();
    SinkWriter(const SinkWriter&) = delete;
    SinkWriter& operator=(const SinkWriter&) = delete;
    bool start();
    void stop();

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    QColor colour_;
    QString target_;
};

// A reader of the camera from a PipeWire stream of its own that, unlike pipewiresrc, allows the session
// manager to link it again when its target goes and comes back (no "do not reconnect"). It names no format
// (no EnumFormat, so PipeWire publishes it without media type) unless a media type is given.
class ReconnectingReader {
public:
    explicit ReconnectingReader(QString mediaType = QString(),
                                const QString& target = QStringLiteral("velmora-camera"));
    ~ReconnectingReader();
    ReconnectingReader(const ReconnectingReader&) = delete;
    ReconnectingReader& operator=(const ReconnectingReader&) = delete;
    bool start();
    void stop();
    int frames() const;
    bool waitForFrames(int count, int timeoutMs = 30000) const;

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    QString mediaType_;
    QString target_;
};

// A camera client in a process of its own, as a person runs one: `gst-launch-1.0` with a pipeline
// description. Frames are counted from what the pipeline's last element before the sink reports, so the
// description should end in `identity silent=false ! <sink>`; identity leaves negotiation as it is.
// A thread of its own reads the client's output as it comes and counts the lines: a test thread that is
// busy, or starved on a loaded machine, neither misses a frame nor leaves the client blocked on a full pipe.
class ClientProcess {
public:
    explicit ClientProcess(QString description);
    ~ClientProcess();
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;
    bool start();
    void stop();
    int frames() const { return frames_.load(); }
    bool waitForFrames(int count, int timeoutMs = 30000) const;
    // Everything the client wrote so far (output and errors).
    QString output() const;
    const QString& description() const { return description_; }

private:
    void read(int fd);
    QString description_;
    pid_t pid_ = -1;
    std::thread reader_;
    std::atomic<bool> ended_{false};
    std::atomic<int> frames_{0};
    mutable std::mutex mutex_;
    QByteArray output_;
    QByteArray line_;
};

bool closeTo(const QColor& a, const QColor& b, int tolerance);

// A colour as Y, U and V: BT.601, limited range, as the camera's converter reads YUV that declares nothing.
std::array<uint8_t, 3> limitedRangeYuv(const QColor& colour);

// Points of the camera's idle picture and the colours they have there, read off the picture itself:
// the corners of the backdrop, the camera's body, its lens ring and the lens's pale centre. The picture is
// drawn at the camera's own 1280 x 720, so these are also the points of a frame without a peer.
struct PlaceholderPoint {
    int x;
    int y;
    QColor colour;
};
inline const PlaceholderPoint placeholderPoints[] = {
    {0, 0, QColor(18, 50, 70)},        {1279, 719, QColor(57, 40, 129)}, {100, 600, QColor(33, 46, 92)},
    {520, 420, QColor(225, 228, 240)}, {640, 330, QColor(90, 120, 200)}, {640, 360, QColor(200, 215, 255)},
};

} // namespace velmora::test
