/*
 * Gives tests several ways to act as a camera client: a GStreamer pipeline that reads frames,
 * PipeWire streams that write or read them, and a gst-launch child process. Frames arrive or leave
 * on threads other than the test's, so their handlers leave results in counters and mutex-guarded
 * fields, which the test polls through getters and waitFor. The stream clients share one
 * lifecycle: a loop, context and core are opened first, the stream is set up under the loop lock,
 * and the loop is stopped before anything its callbacks use is freed. Destructors call stop(),
 * which may also be called twice.
 */
#include "tests/support/CameraClients.h"
#include "platform/avfoundation/PipeWireConnection.h"

#include "tests/support/Wait.h"

#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <pipewire/pipewire.h>
#include <poll.h>
#include <spa/param/video/format-utils.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace velmora::test {

namespace {
void ensureGst() {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
}

GstElement* launch(const QString& description) {
    ensureGst();
    GError* error = nullptr;
    // A parse error can come together with a partly built pipeline, so the error is printed and
    // the pointer returned as it is; CameraReader::start() tests it for null.
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (error) {
        g_printerr("pipeline: %s\n", error->message);
        g_error_free(error);
    }
    return pipeline;
}

// Takes the pointer by reference and nulls it, so that a second call does nothing.
void stopPipeline(GstElement*& pipeline) {
    if (!pipeline)
        return;
    // An element must be in the NULL state before its last reference goes. Reaching it also ends
    // the streaming threads, so no sample callback runs after this.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    pipeline = nullptr;
}
} // namespace

CameraReader::CameraReader(const QString& target) {
    // The plainest reader: it says only that it takes raw video, as camera programs do.
    pipeline_ =
        launch(QStringLiteral("pipewiresrc name=src always-copy=true target-object=%1 ! video/x-raw ! "
                              "appsink name=sink emit-signals=true sync=false max-buffers=2 drop=true")
                   .arg(target));
}

CameraReader::~CameraReader() {
    stop();
}

// True means that the pipeline did not refuse to play; the state change may still be under way, so
// use waitForFrames() to know that frames arrive.
bool CameraReader::start() {
    if (!pipeline_)
        return false;
    // A connection of its own: the process's first one may belong to a PipeWire an earlier case stopped.
    if (connection_ < 0) {
        connection_ = platform::openPipeWireConnection();
        // The descriptor has to be set before the pipeline leaves the NULL state, as the source
        // connects on the way up. The lookup returns a reference of its own, released below.
        GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline_), "src");
        if (src && connection_ >= 0)
            g_object_set(src, "fd", connection_, nullptr);
        if (src)
            gst_object_unref(src);
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    g_signal_connect(sink, "new-sample", G_CALLBACK(&CameraReader::onSample), this);
    gst_object_unref(sink);
    return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

// The pipeline goes before the descriptor it was given. Since pipeline_ is null afterwards and
// start() returns false on that, a stopped reader cannot be started again; make a new one.
void CameraReader::stop() {
    stopPipeline(pipeline_);
    if (connection_ >= 0)
        ::close(connection_);
    connection_ = -1;
}

// Runs on a streaming thread for each new sample. The fields of one frame are replaced under a
// single lock, so a getter never sees half of an update.
int CameraReader::onSample(GstElement* sink, void* data) {
    auto* self = static_cast<CameraReader*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample)
        return GST_FLOW_OK;
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    if (caps && gst_video_info_from_caps(&info, caps)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            std::lock_guard lock(self->mutex_);
            self->format_ = QString::fromLatin1(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)));
            self->width_ = GST_VIDEO_INFO_WIDTH(&info);
            self->height_ = GST_VIDEO_INFO_HEIGHT(&info);
            // Whole frames per second, rounded down: 30000/1001 gives 29. A zero denominator gives
            // 0 instead of a division by zero.
            self->framerate_ =
                GST_VIDEO_INFO_FPS_D(&info) ? GST_VIDEO_INFO_FPS_N(&info) / GST_VIDEO_INFO_FPS_D(&info) : 0;
            // Copied, because the mapped memory belongs to the buffer and is given back on the
            // next line.
            self->last_.assign(map.data, map.data + map.size);
            gst_buffer_unmap(buffer, &map);
            // The lock is already held here, hence pixelLocked() and not pixel().
            const QColor centre = self->pixelLocked(self->width_ / 2, self->height_ / 2);
            if (self->watched_) {
                ++self->framesWatched_;
                // An unreadable centre is invalid and counts as off the watched colour. The
                // counter is raised only for a mismatch, and its old value 0 marks the first one,
                // whose colour is kept for the failure message.
                if (!closeTo(centre, *self->watched_, self->watchTolerance_) &&
                    self->framesOffWatched_++ == 0)
                    self->firstOffWatched_ = centre;
            }
            // The comparison is with the stored colour, not with the previous frame, so a slow
            // drift adds up until it counts as a change. With a stored red of 100, a red of 124
            // keeps the old time, and 125 replaces both colour and time.
            if (centre.isValid() && !closeTo(centre, self->centre_, 24)) {
                self->centre_ = centre;
                // Wall-clock milliseconds since the epoch, taken when the frame is handled here,
                // so they compare with times from the same system clock elsewhere.
                self->centreSince_ = std::chrono::duration<double, std::milli>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
            }
        }
    }
    gst_sample_unref(sample);
    // Counted last, after the frame's fields are stored; samples whose pixels could not be read
    // count too.
    ++self->frames_;
    return GST_FLOW_OK;
}

// The getters lock one call at a time, so two calls in a row may describe different frames.
QString CameraReader::format() const {
    std::lock_guard lock(mutex_);
    return format_;
}
int CameraReader::width() const {
    std::lock_guard lock(mutex_);
    return width_;
}
int CameraReader::height() const {
    std::lock_guard lock(mutex_);
    return height_;
}
int CameraReader::framerate() const {
    std::lock_guard lock(mutex_);
    return framerate_;
}

QColor CameraReader::pixel(int x, int y) const {
    std::lock_guard lock(mutex_);
    return pixelLocked(x, y);
}

// The caller holds mutex_. Gives an invalid colour for other formats and for positions past the
// end of the data, which includes the time before the first frame.
QColor CameraReader::pixelLocked(int x, int y) const {
    // Rows are taken as packed, four bytes per pixel: at width 640, pixel (2, 1) starts at byte (1
    // * 640 + 2) * 4 = 2568, with blue first, then green, red and alpha.
    const size_t at = (static_cast<size_t>(y) * width_ + x) * 4;
    if (format_ != QLatin1String("BGRA") || at + 3 >= last_.size())
        return {};
    return QColor(last_[at + 2], last_[at + 1], last_[at], last_[at + 3]);
}

QImage CameraReader::lastFrame() const {
    std::lock_guard lock(mutex_);
    if (format_ != QLatin1String("BGRA") || last_.size() < static_cast<size_t>(width_) * height_ * 4)
        return {};
    // BGRA bytes are ARGB32 words on a little-endian machine.
    return QImage(last_.data(), width_, height_, width_ * 4, QImage::Format_ARGB32).copy();
}

bool CameraReader::waitForFrames(int count, int timeoutMs) const {
    return waitFor([&] { return frames() >= count; }, timeoutMs);
}

double CameraReader::centreSince() const {
    std::lock_guard lock(mutex_);
    return centreSince_;
}

// Colour, tolerance and counters change under one lock, so the counts cover only frames handled
// after this call.
void CameraReader::watchCentre(const QColor& colour, int tolerance) {
    std::lock_guard lock(mutex_);
    watched_ = colour;
    watchTolerance_ = tolerance;
    framesWatched_ = framesOffWatched_ = 0;
    firstOffWatched_ = QColor();
}

int CameraReader::framesWatched() const {
    std::lock_guard lock(mutex_);
    return framesWatched_;
}

int CameraReader::framesOffWatched() const {
    std::lock_guard lock(mutex_);
    return framesOffWatched_;
}

QColor CameraReader::firstOffWatched() const {
    std::lock_guard lock(mutex_);
    return firstOffWatched_;
}

bool CameraReader::waitForCentre(const QColor& colour, int tolerance, int timeoutMs) const {
    // Until a BGRA frame has arrived the pixel is invalid and matches nothing, so the wait simply
    // goes on.
    return waitFor([&] { return closeTo(pixel(width() / 2, height() / 2), colour, tolerance); }, timeoutMs);
}

namespace {
// A PipeWire stream of a test client on a loop and connection of its own.
struct OwnStream {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    spa_source* timer = nullptr;

    // Its own loop, running, and a connection made on it; false when any of them cannot be had.
    bool open(const char* name) {
        loop = pw_thread_loop_new(name, nullptr);
        if (!loop)
            return false;
        context = pw_context_new(pw_thread_loop_get_loop(loop), nullptr, 0);
        if (!context || pw_thread_loop_start(loop) < 0)
            return false;
        // The loop thread is already running, so from here on PipeWire objects on this loop are
        // touched from outside only with its lock held. A failure leaves what was made in place
        // for close(), which skips null members.
        pw_thread_loop_lock(loop);
        core = pw_context_connect(context, nullptr, 0);
        pw_thread_loop_unlock(loop);
        return core != nullptr;
    }

    // Ends the loop first, so that no callback runs while the rest goes.
    void close() {
        // Stopping waits for the loop thread, so the lock must not be held here, and the teardown
        // after it needs none.
        if (loop)
            pw_thread_loop_stop(loop);
        if (stream) {
            // A stream that exists has its listener attached: both start() methods add it straight
            // after their null check.
            spa_hook_remove(&listener);
            pw_stream_destroy(stream);
        }
        if (timer)
            pw_loop_destroy_source(pw_thread_loop_get_loop(loop), timer);
        // What depends on something goes before it: stream, core, context, then the loop. The
        // pointers are not reset, so close() runs once, and the owner drops the object right
        // after.
        if (core)
            pw_core_disconnect(core);
        if (context)
            pw_context_destroy(context);
        if (loop)
            pw_thread_loop_destroy(loop);
    }
};
} // namespace

// Sends one flat colour as I420 frames of a fixed size. info and yuv are filled before the loop
// thread exists and only read afterwards, so they need no lock.
struct SinkWriter::Stream : OwnStream {
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    GstVideoInfo info{};
    std::array<uint8_t, 3> yuv{};

    // Loop thread: one frame, written into the next free buffer.
    void write() {
        // Null when the consumer still holds the buffers; this tick then sends nothing.
        pw_buffer* b = pw_stream_dequeue_buffer(stream);
        if (!b)
            return;
        spa_data& d = b->buffer->datas[0];
        const size_t size = GST_VIDEO_INFO_SIZE(&info);
        // A buffer that is not mapped or too small is left unwritten but still queued below, as a
        // buffer kept back would be lost to the pool.
        if (d.data && d.maxsize >= size) {
            auto* base = static_cast<uint8_t*>(d.data);
            for (int p = 0; p < 3; ++p) {
                // The planes lie one after another in the single block. Chroma has half the rows
                // and half the width: 480 rows of 640 bytes for Y, 240 rows of 320 for U and for
                // V, 460800 bytes in all.
                const int rows = p == 0 ? kHeight : kHeight / 2;
                const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, p);
                std::memset(base + GST_VIDEO_INFO_PLANE_OFFSET(&info, p), yuv[p],
                            static_cast<size_t>(stride) * rows);
            }
            d.chunk->offset = 0;
            d.chunk->size = static_cast<uint32_t>(size);
            d.chunk->stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        }
        pw_stream_queue_buffer(stream, b);
    }

    // Answers the agreed format with the buffers wanted. The format itself is not parsed, because
    // start() offers exactly one and info already describes it. A null param means the format was
    // cleared.
    void onParamChanged(uint32_t id, const spa_pod* param) {
        if (!param || id != SPA_PARAM_Format)
            return;
        uint8_t buffer[256];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        // Four buffers preferred, two to eight accepted, each with one block that holds the whole
        // frame; write() relies on that when it uses datas[0] alone.
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_size, SPA_POD_Int(static_cast<int>(GST_VIDEO_INFO_SIZE(&info))),
            SPA_PARAM_BUFFERS_stride, SPA_POD_Int(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0))))};
        pw_stream_update_params(stream, params, 1);
    }

    void onStateChanged(pw_stream_state state) {
        // Frames go out on a timer of our own while the stream runs: this stream drives its link.
        timespec interval{0, 1000000000 / 15};
        // A zero value disarms the timer, so leaving the streaming state stops the frames.
        // Otherwise the first one goes out after one interval, about 66.7 ms, and then 15 a
        // second.
        timespec value = state == PW_STREAM_STATE_STREAMING ? interval : timespec{0, 0};
        pw_loop_update_timer(pw_thread_loop_get_loop(loop), timer, &value, &interval, false);
    }
};

SinkWriter::SinkWriter(QColor colour, const QString& target) : colour_(colour), target_(target) {}

SinkWriter::~SinkWriter() {
    stop();
}

bool SinkWriter::start() {
    stop();
    pw_init(nullptr, nullptr);
    auto s = std::make_unique<Stream>();
    ensureGst();
    gst_video_info_set_format(&s->info, GST_VIDEO_FORMAT_I420, Stream::kWidth, Stream::kHeight);
    s->yuv = limitedRangeYuv(colour_);

    // Handed to the member before anything can fail, so that stop() or the destructor clears up
    // after a start that returned false.
    stream_ = std::move(s);
    Stream& st = *stream_;
    if (!st.open("sink-writer"))
        return false;
    pw_thread_loop_lock(st.loop);
    // Releases the loop lock on every return below; stop() could not end the loop while it was
    // held.
    auto unlock = qScopeGuard([&] { pw_thread_loop_unlock(st.loop); });
    // Made before the stream, because onStateChanged() updates it as soon as the stream changes
    // state. It stays disarmed until then.
    st.timer = pw_loop_add_timer(
        pw_thread_loop_get_loop(st.loop), [](void* data, uint64_t) { static_cast<Stream*>(data)->write(); },
        &st);
    st.stream = pw_stream_new(st.core, "velmora-sink-writer",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Playback",
                                                PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_TARGET_OBJECT,
                                                target_.toUtf8().constData(), nullptr));
    if (!st.stream)
        return false;
    // The stream keeps a pointer to this table, so it has to outlive the listener; static storage
    // sees to that.
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char*) {
            static_cast<Stream*>(data)->onStateChanged(state);
        };
        e.param_changed = [](void* data, uint32_t id, const spa_pod* param) {
            static_cast<Stream*>(data)->onParamChanged(id, param);
        };
        return e;
    }();
    pw_stream_add_listener(st.stream, &st.listener, &events, &st);
    uint8_t buffer[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    spa_rectangle size = SPA_RECTANGLE(Stream::kWidth, Stream::kHeight);
    spa_fraction rate = SPA_FRACTION(15, 1);
    // Fixed values with no ranges: a consumer takes 640x480 I420 at 15 frames a second or the link
    // gets no format.
    const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_I420), SPA_FORMAT_VIDEO_size,
        SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)))};
    // MAP_BUFFERS is what fills in the data pointer that write() uses, and DRIVER lets the timer
    // set the pace. Success means only that connecting began; streaming follows later on the loop
    // thread.
    return pw_stream_connect(st.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                             static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_DRIVER |
                                                          PW_STREAM_FLAG_MAP_BUFFERS),
                             params, 1) >= 0;
}

void SinkWriter::stop() {
    if (!stream_)
        return;
    // Ends the loop thread first, since its callbacks hold a plain pointer to the object freed on
    // the next line.
    stream_->close();
    stream_.reset();
}

struct ReconnectingReader::Stream : OwnStream {
    // Raised on the loop thread and read by the test, hence atomic. Every start() makes a new
    // Stream, so the count begins at 0 again.
    std::atomic<int> frames{0};

    // Loop thread: a frame counts when it holds data.
    void read() {
        pw_buffer* b = pw_stream_dequeue_buffer(stream);
        if (!b)
            return;
        if (b->buffer->n_datas > 0 && b->buffer->datas[0].chunk && b->buffer->datas[0].chunk->size > 0)
            ++frames;
        // Returned even when it was empty and not counted, so that the producer can fill it again.
        pw_stream_queue_buffer(stream, b);
    }
};

ReconnectingReader::ReconnectingReader(QString mediaType, const QString& target)
    : mediaType_(std::move(mediaType)), target_(target) {}

ReconnectingReader::~ReconnectingReader() {
    stop();
}

int ReconnectingReader::frames() const {
    return stream_ ? stream_->frames.load() : 0;
}

bool ReconnectingReader::waitForFrames(int count, int timeoutMs) const {
    return waitFor([&] { return frames() >= count; }, timeoutMs);
}

bool ReconnectingReader::start() {
    stop();
    pw_init(nullptr, nullptr);
    stream_ = std::make_unique<Stream>();
    Stream& st = *stream_;
    if (!st.open("reconnecting-reader"))
        return false;
    pw_thread_loop_lock(st.loop);
    auto unlock = qScopeGuard([&] { pw_thread_loop_unlock(st.loop); });
    pw_properties* props = pw_properties_new(PW_KEY_TARGET_OBJECT, target_.toUtf8().constData(), nullptr);
    // With an empty media type the property is left out altogether, not set to an empty value.
    if (!mediaType_.isEmpty())
        pw_properties_set(props, PW_KEY_MEDIA_TYPE, mediaType_.toUtf8().constData());
    st.stream = pw_stream_new(st.core, "velmora-reconnecting-reader", props);
    if (!st.stream)
        return false;
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.process = [](void* data) { static_cast<Stream*>(data)->read(); };
        return e;
    }();
    pw_stream_add_listener(st.stream, &st.listener, &events, &st);
    // No format parameters are offered, unlike in SinkWriter, and without the DRIVER flag the pace
    // comes from the other side.
    return pw_stream_connect(
               st.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
               static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), nullptr,
               0) >= 0;
}

void ReconnectingReader::stop() {
    if (!stream_)
        return;
    stream_->close();
    stream_.reset();
}

ClientProcess::ClientProcess(QString description) : description_(std::move(description)) {}

ClientProcess::~ClientProcess() {
    stop();
}

bool ClientProcess::start() {
    // Ends an earlier client and joins its reader thread, so nothing else touches the counters and
    // the output while they are reset.
    stop();
    {
        std::lock_guard lock(mutex_);
        output_.clear();
        line_.clear();
    }
    frames_ = 0;
    ended_ = false;
    std::vector<QByteArray> words{QByteArrayLiteral("gst-launch-1.0"), QByteArrayLiteral("-v")};
    // Split at spaces with no quoting: "videotestsrc ! fakesink" becomes three arguments, and a
    // value that contains a space would become two.
    for (const QString& word : description_.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.push_back(word.toUtf8());
    std::vector<char*> argv;
    // argv points into the byte arrays of words, which must stay alive and unchanged until the
    // spawn.
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    // Close-on-exec keeps both pipe ends out of other children, where a stray write end would hold
    // back the end of file. The copies made by adddup2 do not inherit the flag, so the client
    // keeps its output.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files, out[1], STDERR_FILENO);
    // A group of its own, so that stop() ends whatever the client started too; signals as a program
    // started from a shell has them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Zero makes the client's own pid its group id, which is what lets stop() signal the group as
    // -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    pid_t pid = -1;
    // Returns the error number itself and does not report through errno.
    const int error = posix_spawnp(&pid, argv[0], &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    ::close(out[1]);
    if (error != 0) {
        ::close(out[0]);
        return false;
    }
    pid_ = pid;
    // The thread owns the read end from here on and closes it when read() ends.
    reader_ = std::thread([this, fd = out[0]] { read(fd); });
    return true;
}

void ClientProcess::read(int fd) {
    char buffer[65536];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        // Wakes at least every 100 ms, so that a silent pipe cannot keep the thread from noticing
        // ended_.
        const int polled = ::poll(&ready, 1, 100);
        if (polled < 0 && errno == EINTR)
            continue;
        // Once the client ended, what is still in the pipe is read; a child of the client that kept the
        // pipe open does not hold this thread.
        if (polled == 0) {
            if (ended_)
                break;
            continue;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of file: every write end of the pipe is closed.
        if (n <= 0)
            break;
        std::lock_guard lock(mutex_);
        output_.append(buffer, n);
        // line_ lives across reads, so a line cut in two by the buffer, such as "cha" and then "in
        // ***", is put together and counted once, at its line break.
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                line_.append(buffer[i]);
                continue;
            }
            // identity's last-message reads "chain   ******* (...)" once per buffer.
            if (line_.contains("chain   "))
                ++frames_;
            line_.clear();
        }
    }
    ::close(fd);
}

void ClientProcess::stop() {
    if (pid_ > 0) {
        // The group is named after the client, and stays ours only while the client is not reaped: a later
        // process that took its id could lead a group of that number of its own.
        auto unreaped = [this] {
            siginfo_t info{};
            // WNOWAIT leaves an ended client unreaped, and the call gives 0 for a running client
            // as well as an ended one; it fails once there is no such child.
            return ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
        };
        if (unreaped())
            ::kill(-pid_, SIGTERM);
        // Bounded: a client that does not end on the request is killed.
        int status = 0;
        const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Zero means still running. The client's pid, once reaped, or an error ends the loop.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > give) {
                if (unreaped())
                    ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Marks that there is no client, so a second stop() signals nothing.
        pid_ = -1;
    }
    // Set after the client is reaped, so read() first empties what is left and quits at the first
    // quiet 100 ms. After a failed start there is no thread to join.
    ended_ = true;
    if (reader_.joinable())
        reader_.join();
}

QString ClientProcess::output() const {
    std::lock_guard lock(mutex_);
    return QString::fromUtf8(output_);
}

bool ClientProcess::waitForFrames(int count, int timeoutMs) const {
    return waitFor([&] { return frames() >= count; }, timeoutMs);
}

// Integer BT.601 conversion to limited range, with 128 added for rounding before the shift by 8.
// Pure red (255, 0, 0) gives Y = (16830 + 128 >> 8) + 16 = 82, U = 90 and V = 240; white gives
// 235, 128, 128.
std::array<uint8_t, 3> limitedRangeYuv(const QColor& colour) {
    const int r = colour.red(), g = colour.green(), b = colour.blue();
    auto u8 = [](int n) { return static_cast<uint8_t>(std::clamp(n, 0, 255)); };
    return {u8(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
            u8(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
            u8(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

// The tolerance is per channel and inclusive, and alpha is ignored. An invalid colour matches
// nothing, not even another invalid one, which the waits and the centre tracking above rely on.
bool closeTo(const QColor& a, const QColor& b, int tolerance) {
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace velmora::test
