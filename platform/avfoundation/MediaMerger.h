#pragma once

#include <QString>
#include <QStringList>

namespace velmora::platform {

// Joins a page recording (any container GStreamer can read: WebM today, MP4 or Matroska tomorrow) with a
// microphone WAV file into one MPEG-4 file with H.264 video and AAC sound, the sound cut at the video's
// length. Blocking: call it off the main thread.
class MediaMerger {
public:
    struct Request {
        QString videoPath;
        // May be missing or empty (no microphone): the result then has the video only.
        QString audioPath;
        QString outputPath;
        bool flipHorizontally = false;
        // How long the user recorded (0: unknown). A page draws only when it can, so its recording may
        // end on a frame long before the stop: that frame is held until this length.
        double recordedSeconds = 0;
        // A merge that moves no buffer for this long waits for something that never comes: it fails, how
        // long the whole merge takes is no measure (a long video on a busy machine takes minutes).
        int stallTimeoutMs = defaultStallMs;
    };

    static constexpr int defaultStallMs = 30000;

    struct Outcome {
        bool ok = false;
        QString error;
        double videoSeconds = 0;
        // The recording's container ("video/webm", ...), and whether a picture could be read from it: a
        // recording that could not be merged is still worth keeping then.
        QString recordingContainer;
        bool recordingHasVideo = false;
        // Whether the result has a sound track.
        bool withSound = false;
    };

    static Outcome merge(const Request& request);
    // Loads GStreamer and the merge's plugins once, so the first merge after a stop does not pay for it.
    // Blocking: call it off the main thread while the recording runs.
    static void warmUp();

    // The media type of a file's container by its content ("video/webm", "video/quicktime", ...), empty
    // when it cannot be read or recognised.
    static QString sniffContainer(const QString& path);
    // The file name ending ("webm", "mkv", "mp4") for a container media type; empty for one we do not know.
    static QString suffixForContainer(const QString& container);

    // What a finished file holds, read back by decoding it.
    struct MediaInfo {
        QString container;
        QStringList streamCaps; // one caps name per stream, e.g. "video/x-h264", "audio/mpeg"
        double duration = 0;
        double videoDuration = 0;
        double audioDuration = 0;
    };
    static MediaInfo inspect(const QString& path);
};

} // namespace velmora::platform
