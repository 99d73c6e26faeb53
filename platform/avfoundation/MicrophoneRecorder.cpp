#include "platform/avfoundation/MicrophoneRecorder.h"

#include "platform/avfoundation/QtDeviceMonitorGuard.h"
#include "platform/gstreamer/GstInit.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QMediaDevices>
#include <QtEndian>
#include <algorithm>
#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <mutex>
#include <thread>
#include <utility>

namespace velmora::platform {

namespace {
constexpr int bytesPerSample = 2;

// Silence stands in for sound the microphone did not give, so the sound keeps time with the picture: before
// its first block (the pipeline's time to play, a slow look-up of the microphone), where the source lost
// blocks, and after the last block it handed over. The bound only guards against a time that is no time of
// this recording.
constexpr qint64 maxSilenceMs = 10 * 60 * 1000;

void putLE16(char* p, quint16 v) {
    qToLittleEndian(v, p);
}
void putLE32(char* p, quint32 v) {
    qToLittleEndian(v, p);
}

GstElement* make(const char* factory) {
    return gst_element_factory_make(factory, nullptr);
}
} // namespace

// What the streaming thread writes to. A pipeline let go of ends on a thread of its own, and may still hand
// over a block meanwhile, when the recorder can be gone.
struct MicrophoneRecorder::Feed {
    std::mutex mutex;
    MicrophoneRecorder* recorder = nullptr;
};

MicrophoneRecorder::AuthorizationStatus MicrophoneRecorder::authorizationStatus() {
    QtDeviceMonitorGuard::bringUpQtMultimedia();
    return QMediaDevices::defaultAudioInput().isNull() ? AuthorizationStatus::noDevice
                                                       : AuthorizationStatus::authorized;
}

void MicrophoneRecorder::warmUp() {
    gstreamer::loadElements({"pulsesrc", "audioconvert", "capsfilter", "appsink"});
}

MicrophoneRecorder::MicrophoneRecorder(QObject* parent) : QObject(parent) {
    streamWatch_.setInterval(100);
    connect(&streamWatch_, &QTimer::timeout, this, &MicrophoneRecorder::watchStream);
}

MicrophoneRecorder::~MicrophoneRecorder() {
    // Whoever listened may be half gone already.
    blockSignals(true);
    stop();
}

bool MicrophoneRecorder::start(const QString& wavPath, std::chrono::steady_clock::time_point startedAt) {
    stop();
    // The microphone the system calls its default; without one there is nothing to record.
    QtDeviceMonitorGuard::bringUpQtMultimedia();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return false;
    gstreamer::ensureInitialized();

    {
        std::lock_guard lock(fileMutex_);
        file_.setFileName(wavPath);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        dataBytes_ = 0;
        heardFirstBlock_ = false;
        firstBlockPts_ = GST_CLOCK_TIME_NONE;
        bytesSinceFirstBlock_ = 0;
        startedAt_ = startedAt;
        sampleRate_ = 0;
        channels_ = 0;
        writeHeader();
    }

    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = make("pulsesrc");
    GstElement* convert = make("audioconvert");
    GstElement* filter = make("capsfilter");
    GstElement* sink = make("appsink");
    // Nothing recorded leaves nothing behind: no pipeline is kept yet, so discarding only removes the file.
    if (!pipeline || !source || !convert || !filter || !sink) {
        for (GstElement* e : {pipeline, source, convert, filter, sink})
            if (e)
                gst_object_unref(e);
        discard();
        return false;
    }
    g_object_set(source, "client-name", "VELMORA camera", "device", device.id().constData(), nullptr);
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout",
                                        G_TYPE_STRING, "interleaved", nullptr);
    // The microphone's own rate and channels: left open, the source may settle on its default of 44.1 kHz
    // (seen on a loaded machine), which the server then converts to.
    const QAudioFormat native = device.preferredFormat();
    if (native.sampleRate() > 0 && native.channelCount() > 0)
        gst_caps_set_simple(caps, "rate", G_TYPE_INT, native.sampleRate(), "channels", G_TYPE_INT,
                            native.channelCount(), nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(sink, "sync", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* s, gpointer self) {
        return static_cast<GstFlowReturn>(onSample(s, self));
    };
    feed_ = new Feed;
    feed_->recorder = this;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, feed_,
                               [](gpointer feed) { delete static_cast<Feed*>(feed); });
    gst_bin_add_many(GST_BIN(pipeline), source, convert, filter, sink, nullptr);

    // The source connects to the sound server on the way to ready: no server fails here. Its stream comes
    // on the streaming thread, once the server links it; the wait for it must not hold the caller.
    if (!gst_element_link_many(source, convert, filter, sink, nullptr) ||
        gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        feed_ = nullptr;
        discard();
        return false;
    }
    pipeline_ = pipeline;
    askedAt_ = std::chrono::steady_clock::now();
    streamWatch_.start();
    return true;
}

void MicrophoneRecorder::watchStream() {
    {
        std::lock_guard lock(fileMutex_);
        if (heardFirstBlock_) {
            streamWatch_.stop();
            return;
        }
    }
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (error)
        gst_message_unref(error);
    if (error || std::chrono::steady_clock::now() - askedAt_ >= refusalTimeout) {
        discard();
        emit refused();
    }
}

void MicrophoneRecorder::letPipelineGo() {
    streamWatch_.stop();
    if (GstElement* pipeline = std::exchange(pipeline_, nullptr)) {
        // No block reaches the file after this.
        {
            std::lock_guard lock(feed_->mutex);
            feed_->recorder = nullptr;
        }
        feed_ = nullptr;
        // The source ends only when the sound server answers, which can take seconds on a loaded machine
        // and half a minute for a stream still on its way: no one waits for it.
        std::thread([pipeline] {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }).detach();
    }
}

void MicrophoneRecorder::discard() {
    letPipelineGo();
    std::lock_guard lock(fileMutex_);
    file_.close();
    file_.remove();
}

int MicrophoneRecorder::onSample(GstAppSink* sink, void* data) {
    auto* feed = static_cast<Feed*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    std::lock_guard feedLock(feed->mutex);
    MicrophoneRecorder* recorder = feed->recorder;
    if (!recorder) {
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
    GstAudioInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_audio_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        std::lock_guard lock(recorder->fileMutex_);
        if (recorder->file_.isOpen()) {
            recorder->sampleRate_ = GST_AUDIO_INFO_RATE(&info);
            recorder->channels_ = GST_AUDIO_INFO_CHANNELS(&info);
            const qint64 frameBytes = qint64(GST_AUDIO_INFO_BPF(&info));
            const int rate = GST_AUDIO_INFO_RATE(&info);
            const GstClockTime pts = GST_BUFFER_PTS(buffer);
            if (!recorder->heardFirstBlock_) {
                recorder->heardFirstBlock_ = true;
                // The block ends now; what came before it since the start is silence.
                const qint64 blockMs = frameBytes > 0 ? qint64(map.size) / frameBytes * 1000 / rate : 0;
                const qint64 sinceStartMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - recorder->startedAt_)
                                                .count();
                recorder->writeSilence((sinceStartMs - blockMs) * rate / 1000, rate, frameBytes);
                recorder->firstBlockPts_ = pts;
                recorder->bytesSinceFirstBlock_ = 0;
            } else if (GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(recorder->firstBlockPts_) &&
                       pts > recorder->firstBlockPts_ && frameBytes > 0) {
                // Sound the source lost while the writing was held up (a loaded machine, a slow disk)
                // shows as a leap in its times: silence takes its place, so what follows keeps its time.
                const qint64 due =
                    qint64(gst_util_uint64_scale(pts - recorder->firstBlockPts_, quint64(rate), GST_SECOND)) *
                    frameBytes;
                const qint64 gap = due - recorder->bytesSinceFirstBlock_;
                if (gap > qint64(rate / 50) * frameBytes)
                    recorder->bytesSinceFirstBlock_ +=
                        recorder->writeSilence(gap / frameBytes, rate, frameBytes);
            }
            // A failed write loses this block only; the recording goes on.
            const qint64 written =
                recorder->file_.write(reinterpret_cast<const char*>(map.data), qint64(map.size));
            if (written > 0) {
                recorder->dataBytes_ += written;
                recorder->bytesSinceFirstBlock_ += written;
            }
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void MicrophoneRecorder::stop() {
    const auto stoppedAt = std::chrono::steady_clock::now();
    bool came = false;
    {
        std::lock_guard lock(fileMutex_);
        came = heardFirstBlock_;
    }
    // Stopped before the stream came: nothing was recorded.
    if (pipeline_ && !came) {
        discard();
        emit refused();
        return;
    }
    letPipelineGo();
    std::lock_guard lock(fileMutex_);
    if (!file_.isOpen())
        return;
    // Sound the source had not handed over yet (a second or more on a loaded machine) is silence at
    // the end: the sound lasts until the user stopped, as the picture does.
    if (heardFirstBlock_) {
        const qint64 frameBytes = qint64(channels_) * bytesPerSample;
        const qint64 recordedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(stoppedAt - startedAt_).count();
        writeSilence(recordedMs * sampleRate_ / 1000 - dataBytes_ / frameBytes, sampleRate_, frameBytes);
    }
    writeHeader();
    file_.close();
}

qint64 MicrophoneRecorder::writeSilence(qint64 frames, int rate, qint64 frameBytes) {
    qint64 bytes = std::clamp<qint64>(frames, 0, maxSilenceMs * rate / 1000) * frameBytes;
    // In pieces: a long wait is more silence than one buffer should hold.
    static const QByteArray piece(1 << 20, '\0');
    qint64 total = 0;
    while (bytes > 0) {
        const qint64 written = file_.write(piece.constData(), std::min<qint64>(bytes, piece.size()));
        if (written <= 0)
            break;
        dataBytes_ += written;
        total += written;
        bytes -= written;
    }
    return total;
}

void MicrophoneRecorder::writeHeader() {
    // RIFF/WAVE with one fmt and one data chunk; the sizes are filled in again when the file closes.
    char h[44];
    // Until the first block tells the microphone's format, an empty file still says a valid one.
    const int channels = channels_ > 0 ? channels_ : 1;
    const int rate = sampleRate_ > 0 ? sampleRate_ : 48000;
    const quint32 blockAlign = quint32(channels * bytesPerSample);
    const qint64 data = dataBytes_.load();
    memcpy(h, "RIFF", 4);
    putLE32(h + 4, quint32(36 + data));
    memcpy(h + 8, "WAVEfmt ", 8);
    putLE32(h + 16, 16);
    putLE16(h + 20, 1);
    putLE16(h + 22, quint16(channels));
    putLE32(h + 24, quint32(rate));
    putLE32(h + 28, quint32(rate) * blockAlign);
    putLE16(h + 32, quint16(blockAlign));
    putLE16(h + 34, quint16(bytesPerSample * 8));
    memcpy(h + 36, "data", 4);
    putLE32(h + 40, quint32(data));
    const qint64 at = file_.pos();
    file_.seek(0);
    file_.write(h, sizeof h);
    if (at > 0)
        file_.seek(at);
}

} // namespace velmora::platform
