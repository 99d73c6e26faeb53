#include "tests/support/CameraClients.h"
#include "platform/avfoundation/PipeWireConnection.h"

#include "tests/support/Wait.h"

#include <QProcess>
#include <chrono>
#include <cstdlib>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <unistd.h>

namespace velmora::test {

namespace {
void ensureGst() {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
}

GstElement* launch(const QString& description) {
    ensureGst();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (error) {
        g_printerr("pipeline: %s\n", error->message);
        g_error_free(error);
    }
    return pipeline;
}

// Camera programs say what media they carry; the session manager links only streams of the same type.
void setStreamProperties(GstElement* pipeline, const char* element, const char* category) {
    if (!pipeline)
        return;
    GstElement* pw = gst_bin_get_by_name(GST_BIN(pipeline), element);
    GstStructure* props =
        gst_structure_new("props", "media.type", G_TYPE_STRING, "Video", "media.category", G_TYPE_STRING,
                          category, "media.role", G_TYPE_STRING, "Camera", nullptr);
    g_object_set(pw, "stream-properties", props, nullptr);
    gst_structure_free(props);
    gst_object_unref(pw);
}

void stopPipeline(GstElement*& pipeline) {
    if (!pipeline)
        return;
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

bool CameraReader::start() {
    if (!pipeline_)
        return false;
    // A connection of its own: the process's first one may belong to a PipeWire an earlier case stopped.
    if (connection_ < 0) {
        connection_ = platform::openPipeWireConnection();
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

void CameraReader::stop() {
    stopPipeline(pipeline_);
    if (connection_ >= 0)
        ::close(connection_);
    connection_ = -1;
}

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
            self->framerate_ =
                GST_VIDEO_INFO_FPS_D(&info) ? GST_VIDEO_INFO_FPS_N(&info) / GST_VIDEO_INFO_FPS_D(&info) : 0;
            self->last_.assign(map.data, map.data + map.size);
            gst_buffer_unmap(buffer, &map);
            const QColor centre = self->pixelLocked(self->width_ / 2, self->height_ / 2);
            if (self->watched_) {
                ++self->framesWatched_;
                if (!closeTo(centre, *self->watched_, self->watchTolerance_) &&
                    self->framesOffWatched_++ == 0)
                    self->firstOffWatched_ = centre;
            }
            if (centre.isValid() && !closeTo(centre, self->centre_, 24)) {
                self->centre_ = centre;
                self->centreSince_ = std::chrono::duration<double, std::milli>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
            }
        }
    }
    gst_sample_unref(sample);
    ++self->frames_;
    return GST_FLOW_OK;
}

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

QColor CameraReader::pixelLocked(int x, int y) const {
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
    return waitFor([&] { return closeTo(pixel(width() / 2, height() / 2), colour, tolerance); }, timeoutMs);
}

SinkWriter::SinkWriter(const QString& caps, QColor colour, const QString& target)
    : caps_(caps), colour_(colour), target_(target) {}

SinkWriter::~SinkWriter() {
    stop();
}

bool SinkWriter::start() {
    const uint argb = (0xFFu << 24) | (static_cast<uint>(colour_.red()) << 16) |
                      (static_cast<uint>(colour_.green()) << 8) | static_cast<uint>(colour_.blue());
    pipeline_ =
        launch(QStringLiteral("videotestsrc is-live=true pattern=solid-color foreground-color=%1 ! %2 ! "
                              "pipewiresink name=pw target-object=%3")
                   .arg(argb)
                   .arg(caps_, target_));
    setStreamProperties(pipeline_, "pw", "Playback");
    return pipeline_ && gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void SinkWriter::stop() {
    stopPipeline(pipeline_);
}

ClientProcess::ClientProcess(QString description) : description_(std::move(description)) {}

ClientProcess::~ClientProcess() {
    stop();
}

bool ClientProcess::start() {
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{QStringLiteral("-v")};
    arguments += description_.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    process_->start(QStringLiteral("gst-launch-1.0"), arguments);
    return process_->waitForStarted(10000);
}

void ClientProcess::stop() {
    if (!process_)
        return;
    frames();
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(10000)) {
            process_->kill();
            process_->waitForFinished(10000);
        }
    }
    frames();
    process_.reset();
}

int ClientProcess::frames() {
    if (process_) {
        output_ += QString::fromUtf8(process_->readAll());
        // identity's last-message reads "chain   ******* (...)" once per buffer.
        frames_ = static_cast<int>(output_.count(QLatin1String("chain   ")));
    }
    return frames_;
}

bool ClientProcess::waitForFrames(int count, int timeoutMs) {
    return waitFor([&] { return frames() >= count; }, timeoutMs);
}

bool closeTo(const QColor& a, const QColor& b, int tolerance) {
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace velmora::test
