#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <mutex>

typedef struct _GstElement GstElement;
typedef struct _GstAppSink GstAppSink;

namespace velmora::platform {

// Records the default microphone (GStreamer's PulseAudio source, PipeWire's pulse server here) into a
// 16-bit WAV file at the microphone's own rate and channels. The sound is written on GStreamer's streaming
// thread; neither starting nor stopping waits on the sound server, which can take seconds on a loaded
// machine.
class MicrophoneRecorder : public QObject {
    Q_OBJECT
public:
    // `noDevice`: nothing to record from; the user refused nothing.
    enum class AuthorizationStatus { notDetermined, restricted, denied, authorized, noDevice };

    // Linux asks no permission: the microphone may be used when there is one to open, and there is
    // nothing to refuse when there is none.
    static AuthorizationStatus authorizationStatus();

    // Loads what recording needs (the first load takes most of a second), so that the first recording's
    // sound starts with its picture. Any thread.
    static void warmUp();

    explicit MicrophoneRecorder(QObject* parent = nullptr);
    ~MicrophoneRecorder() override;

    // Opens the file and asks the sound server for the microphone's stream; false when nothing can be
    // recorded (no microphone, no file, no server). The stream comes later: `refused` tells when it does not
    // (an error, no stream within `refusalTimeout`, or a stop before it came), and the file is then removed.
    // startedAt: when the recording began for the user; the time until the first sound is silence.
    bool start(const QString& wavPath,
               std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now());
    // Completes and closes the file at once, the sound until now; the input ends on its own, as the sound
    // server answers (seconds on a loaded machine), and nothing it still hands over is written.
    void stop();
    bool isRecording() const { return pipeline_ != nullptr; }
    qint64 bytesWritten() const { return dataBytes_.load(); }

    // Long enough for a heavily loaded machine; a stream no one links (no session manager) never comes.
    static constexpr std::chrono::seconds refusalTimeout{30};

signals:
    // The stream asked for by the last start did not come; nothing was recorded.
    void refused();

private:
    // Until the first block: a failed or overdue stream is given up.
    void watchStream();
    // Cuts the pipeline off from the file and lets it end without waiting for it.
    void letPipelineGo();
    // Removes the file as well.
    void discard();
    struct Feed;
    static int onSample(GstAppSink* sink, void* feed);
    void writeHeader();
    // That many frames of silence (none when negative, at most the bound on silence). Under fileMutex_; a
    // failed write ends it, and the recording goes on. Gives back the bytes it wrote.
    qint64 writeSilence(qint64 frames, int rate, qint64 frameBytes);

    GstElement* pipeline_ = nullptr;
    // Owned by the pipeline's sink.
    Feed* feed_ = nullptr;
    QTimer streamWatch_;
    std::chrono::steady_clock::time_point askedAt_;
    std::mutex fileMutex_;
    QFile file_;
    std::atomic<qint64> dataBytes_{0};
    // The looking up of the microphone and the sound server's time to open the stream are silence at the
    // start, so the sound keeps time with the picture recorded from the same moment.
    std::chrono::steady_clock::time_point startedAt_;
    bool heardFirstBlock_ = false;
    // The source's time of the first block, and the sound written since it began: a later block whose time
    // is ahead of what was written follows sound the source lost.
    quint64 firstBlockPts_ = 0;
    qint64 bytesSinceFirstBlock_ = 0;
    int sampleRate_ = 0;
    int channels_ = 0;
};

} // namespace velmora::platform
