#include "platform/webrtc/GstWebRTCSupport.h"

#include <gtest/gtest.h>

namespace gstw = velmora::platform::webrtc::gst;

TEST(GstWebRTCSupport, OnlyMdnsHostCandidatesAreDropped) {
    EXPECT_TRUE(gstw::isMdnsCandidate(
        "candidate:1 1 udp 2122260223 4f1c2b9e-1d2a-4c1b-9f7e-0a1b2c3d4e5f.local 54321 typ host"));
    EXPECT_FALSE(gstw::isMdnsCandidate("candidate:1 1 udp 2122260223 127.0.0.1 54321 typ host"));
    EXPECT_FALSE(gstw::isMdnsCandidate(
        "candidate:2 1 udp 1686052607 203.0.113.5 40000 typ srflx raddr a.local rport 1"));
    EXPECT_FALSE(gstw::isMdnsCandidate(""));
}

TEST(GstWebRTCSupport, StunSettingBecomesTheElementsForm) {
    EXPECT_EQ(gstw::stunServerProperty("stun:127.0.0.1:19302"), "stun://127.0.0.1:19302");
    EXPECT_EQ(gstw::stunServerProperty("stun://127.0.0.1:19302"), "stun://127.0.0.1:19302");
    EXPECT_EQ(gstw::stunServerProperty("turn:127.0.0.1"), "");
}

TEST(GstWebRTCSupport, StartBitrateGoesOnEveryVideoCodecButNotOnRepairStreamsOrAudio) {
    const QString answer = "v=0\r\n"
                           "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
                           "a=rtpmap:111 OPUS/48000/2\r\n"
                           "a=fmtp:111 minptime=10\r\n"
                           "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102\r\n"
                           "a=rtpmap:96 VP8/90000\r\n"
                           "a=rtpmap:97 rtx/90000\r\n"
                           "a=fmtp:97 apt=96\r\n"
                           "a=rtpmap:102 H264/90000\r\n"
                           "a=fmtp:102 profile-level-id=42e01f\r\n";
    const QString hints = "x-google-start-bitrate=2500;x-google-min-bitrate=2500;x-google-max-bitrate=7500";
    const QString expected = "v=0\r\n"
                             "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
                             "a=rtpmap:111 OPUS/48000/2\r\n"
                             "a=fmtp:111 minptime=10\r\n"
                             "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102\r\n"
                             "a=rtpmap:96 VP8/90000\r\n"
                             "a=fmtp:96 " +
                             hints +
                             "\r\n"
                             "a=rtpmap:97 rtx/90000\r\n"
                             "a=fmtp:97 apt=96\r\n"
                             "a=rtpmap:102 H264/90000\r\n"
                             "a=fmtp:102 profile-level-id=42e01f;" +
                             hints + "\r\n";
    EXPECT_EQ(gstw::withStartBitrate(answer), expected);
    EXPECT_EQ(gstw::withStartBitrate(expected), expected); // applied once only
}
