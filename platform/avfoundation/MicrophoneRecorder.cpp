#include "platform/avfoundation/MicrophoneRecorder.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>
#include <QtEndian>

namespace velmora::platform {

namespace {
// Blocks of 512 frames, as small as the sound card gives them.
constexpr int framesPerBlock = 512;

void putLE16(char* p, quint16 v) {
    qToLittleEndian(v, p);
}
void putLE32(char* p, quint32 v) {
    qToLittleEndian(v, p);
}
} // namespace

MicrophoneRecorder::AuthorizationStatus MicrophoneRecorder::authorizationStatus() {
    return QMediaDevices::defaultAudioInput().isNull() ? AuthorizationStatus::noDevice
                                                       : AuthorizationStatus::authorized;
}

MicrophoneRecorder::MicrophoneRecorder(QObject* parent) : QObject(parent) {}

MicrophoneRecorder::~MicrophoneRecorder() {
    stop();
}

bool MicrophoneRecorder::start(const QString& wavPath) {
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return false;
    QAudioFormat format = device.preferredFormat();
    // 16-bit integers where the device takes them: the plainest WAV every reader knows.
    QAudioFormat int16 = format;
    int16.setSampleFormat(QAudioFormat::Int16);
    if (device.isFormatSupported(int16))
        format = int16;
    if (!format.isValid())
        return false;
    sampleRate_ = format.sampleRate();
    channels_ = format.channelCount();
    bytesPerSample_ = format.bytesPerSample();
    isFloat_ = format.sampleFormat() == QAudioFormat::Float;

    file_.setFileName(wavPath);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    dataBytes_ = 0;
    writeHeader();

    source_ = std::make_unique<QAudioSource>(device, format);
    source_->setBufferSize(framesPerBlock * format.bytesPerFrame() * 4);
    input_ = source_->start();
    if (!input_ || source_->error() != QAudio::NoError) {
        source_.reset();
        input_ = nullptr;
        file_.close();
        return false;
    }
    connect(input_, &QIODevice::readyRead, this, &MicrophoneRecorder::readAvailable);
    return true;
}

void MicrophoneRecorder::readAvailable() {
    if (!input_ || !file_.isOpen())
        return;
    const QByteArray data = input_->readAll();
    if (data.isEmpty())
        return;
    // A failed write loses this block only; the recording goes on.
    const qint64 written = file_.write(data);
    if (written > 0)
        dataBytes_ += written;
}

void MicrophoneRecorder::stop() {
    if (source_) {
        readAvailable();
        source_->stop();
        source_.reset();
        input_ = nullptr;
    }
    if (file_.isOpen()) {
        writeHeader();
        file_.close();
    }
}

void MicrophoneRecorder::writeHeader() {
    // RIFF/WAVE with one fmt and one data chunk; the sizes are filled in again when the file closes.
    char h[44];
    const quint32 blockAlign = quint32(channels_ * bytesPerSample_);
    memcpy(h, "RIFF", 4);
    putLE32(h + 4, quint32(36 + dataBytes_));
    memcpy(h + 8, "WAVEfmt ", 8);
    putLE32(h + 16, 16);
    putLE16(h + 20, isFloat_ ? 3 : 1);
    putLE16(h + 22, quint16(channels_));
    putLE32(h + 24, quint32(sampleRate_));
    putLE32(h + 28, quint32(sampleRate_) * blockAlign);
    putLE16(h + 32, quint16(blockAlign));
    putLE16(h + 34, quint16(bytesPerSample_ * 8));
    memcpy(h + 36, "data", 4);
    putLE32(h + 40, quint32(dataBytes_));
    const qint64 at = file_.pos();
    file_.seek(0);
    file_.write(h, sizeof h);
    if (at > 0)
        file_.seek(at);
}

} // namespace velmora::platform
