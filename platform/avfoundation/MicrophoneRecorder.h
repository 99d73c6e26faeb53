#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <memory>

class QAudioSource;
class QIODevice;

namespace velmora::platform {

// Records the default microphone (Qt Multimedia's audio input, PulseAudio on PipeWire here) into a WAV
// file in the microphone's own format. Main thread: the sound is read in the event loop in small blocks.
class MicrophoneRecorder : public QObject {
    Q_OBJECT
public:
    // `noDevice`: nothing to record from; the user refused nothing.
    enum class AuthorizationStatus { notDetermined, restricted, denied, authorized, noDevice };

    // Linux asks no permission: the microphone may be used when there is one to open, and there is
    // nothing to refuse when there is none.
    static AuthorizationStatus authorizationStatus();

    explicit MicrophoneRecorder(QObject* parent = nullptr);
    ~MicrophoneRecorder() override;

    // Opens the file and starts reading the microphone; false when either fails (nothing is recorded).
    bool start(const QString& wavPath);
    // Stops the input first, then completes and closes the file.
    void stop();
    bool isRecording() const { return source_ != nullptr; }
    qint64 bytesWritten() const { return dataBytes_; }

private:
    void readAvailable();
    void writeHeader();

    std::unique_ptr<QAudioSource> source_;
    QIODevice* input_ = nullptr;
    QFile file_;
    qint64 dataBytes_ = 0;
    int sampleRate_ = 0;
    int channels_ = 0;
    int bytesPerSample_ = 0;
    bool isFloat_ = false;
};

} // namespace velmora::platform
