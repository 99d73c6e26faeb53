#pragma once

#include <QString>
#include <optional>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstCaps GstCaps;

// Helpers for any webrtcbin on this platform (ours and the offering peers of tests).
namespace velmora::platform::webrtc::gst {

// libnice leaves loopback out unless told; a machine whose only interface is loopback needs it.
void addLocalAddresses(GstElement* webrtcbin);
// ".local" candidates would be handed to the system resolver and cannot be resolved here.
bool isMdnsCandidate(const QString& candidate);
// The a=mid of the m-line in the element's local description, when there is one.
std::optional<QString> localMid(GstElement* webrtcbin, unsigned mlineIndex);
// "stun:host:port" (the form of the settings) to webrtcbin's "stun://host:port".
QString stunServerProperty(const QString& url);
// A webrtcbin on the receiving side, added to `pipeline`: one transport for all media, gathering on every
// local address; stunServer in webrtcbin's form, or empty for none.
GstElement* addReceivingWebRtcBin(GstElement* pipeline, const char* name, const QString& stunServer = {});
// Whether a pad webrtcbin added carries video.
bool carriesVideo(GstPad* pad);
// A fakesink that neither syncs nor prerolls, added to `pipeline` and brought to its state.
GstElement* addFreeRunningFakeSink(GstElement* pipeline);
// Received media nothing uses is drained, so that it never blocks the bin.
void drainReceivedPad(GstElement* pipeline, GstPad* pad);
// Gives decoded video caps the colours their stream declares, with BT.601 in place of whatever it leaves
// unsaid; `decoded` is writable.
void declareStreamColours(GstCaps* decoded);
// Decodes a received video pad: a decodebin picks the depayloader and decoder of whatever the offer brought
// (VP8, VP9, H.264) and its raw video is linked to the sink pad of `rawVideoSink`, which is already in
// `pipeline` and in its state; the raw video reaches it with the colours of declareStreamColours.
void decodeReceivedVideo(GstElement* pipeline, GstPad* pad, GstElement* rawVideoSink);
// Asks the sender for 1280 x 720 from the first second by raising the video codecs' start bitrate.
QString withStartBitrate(const QString& answerSdp);

} // namespace velmora::platform::webrtc::gst
