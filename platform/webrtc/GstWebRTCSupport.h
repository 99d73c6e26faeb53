#pragma once

#include <QString>
#include <optional>

typedef struct _GstElement GstElement;

// Helpers for any webrtcbin on this platform (ours and the offering peers of tests).
namespace velmora::platform::webrtc::gst {

// Initialises GStreamer once per process.
void ensureInitialized();
// libnice leaves loopback out unless told; a machine whose only interface is loopback needs it.
void addLocalAddresses(GstElement* webrtcbin);
// ".local" candidates would be handed to the system resolver and cannot be resolved here.
bool isMdnsCandidate(const QString& candidate);
// The a=mid of the m-line in the element's local description, when there is one.
std::optional<QString> localMid(GstElement* webrtcbin, unsigned mlineIndex);
// "stun:host:port" (the form of the settings) to webrtcbin's "stun://host:port".
QString stunServerProperty(const QString& url);
// Asks the sender for 1280 x 720 from the first second by raising the video codecs' start bitrate.
QString withStartBitrate(const QString& answerSdp);

} // namespace velmora::platform::webrtc::gst
