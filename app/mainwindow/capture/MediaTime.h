#pragma once

#include <QtGlobal>

namespace velmora {

// A time on a media clock: value / timescale seconds. The recording clock posts it as the object of
// "videoRecordingTime".
struct MediaTime {
    qint64 value = 0;
    qint32 timescale = 600;

    static MediaTime fromSeconds(qint64 seconds) { return MediaTime{seconds * 600, 600}; }
    double seconds() const { return timescale > 0 ? double(value) / timescale : 0; }
};

} // namespace velmora
