#include "platform/avfoundation/MediaPlayer.h"

#include <QQmlEngine>

namespace velmora::platform {

MediaPlayer::MediaPlayer(QObject* parent) : QMediaPlayer(parent) {}

MediaPlayer::~MediaPlayer() {
    stop();
    // An empty source takes the decoder out of the pipeline now, with its pads.
    setSource(QUrl());
}

void MediaPlayer::registerQmlType() {
    static const bool registered = [] {
        qmlRegisterType<MediaPlayer>("Velmora.Media", 1, 0, "SafeMediaPlayer");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace velmora::platform
