/*
 * Checks the helpers that fit GStreamer's WebRTC to what a browser page sends and expects. The
 * candidate, STUN and SDP tests pass plain strings in and compare the results, with no GStreamer
 * set up. The two colour tests initialize GStreamer first: one looks at the caps the helper
 * rewrites, the other encodes a known green, sends it as RTP through the decoding helper and reads
 * a pixel back. Together they cover both the colour declaration and its effect on the picture.
 */
#include "platform/webrtc/GstWebRTCSupport.h"
#include "platform/gstreamer/GstInit.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QSize>
#include <QString>
#include <cstdlib>

namespace gstw = velmora::platform::webrtc::gst;

TEST(GstWebRTCSupport, OnlyMdnsHostCandidatesAreDropped) {
    EXPECT_TRUE(gstw::isMdnsCandidate(
        "candidate:1 1 udp 2122260223 4f1c2b9e-1d2a-4c1b-9f7e-0a1b2c3d4e5f.local 54321 typ host"));
    EXPECT_FALSE(gstw::isMdnsCandidate("candidate:1 1 udp 2122260223 127.0.0.1 54321 typ host"));
    // The .local name is only the related address after raddr. The candidate's own address is
    // numeric, so it is kept.
    EXPECT_FALSE(gstw::isMdnsCandidate(
        "candidate:2 1 udp 1686052607 203.0.113.5 40000 typ srflx raddr a.local rport 1"));
    EXPECT_FALSE(gstw::isMdnsCandidate(""));
}

TEST(GstWebRTCSupport, StunSettingBecomesTheElementsForm) {
    // A STUN URI has no slashes, while webrtcbin's stun-server property wants them. A value
    // already in that form passes unchanged, and another scheme such as turn gives an empty
    // string.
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
    // These hints are in kilobits per second. Minimum and start are equal, so the sender is asked
    // not to go below the rate it starts at.
    const QString hints = "x-google-start-bitrate=2500;x-google-min-bitrate=2500;x-google-max-bitrate=7500";
    // Payload 96 has no fmtp line, so one is added right after its rtpmap. Payload 102 has one, so
    // the hints are joined to it with a semicolon. The rtx payload 97 and the audio payload 111
    // stay as they were.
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

TEST(GstWebRTCSupport, DecodedColoursAreWhatTheStreamDeclaresAndBt601ForTheRest) {
    velmora::platform::gstreamer::ensureInitialized();
    struct Row {
        const char* caps;
        GstVideoColorRange range;
        GstVideoColorMatrix matrix;
    };
    // The first two rows declare no colours at sizes where GStreamer's own defaults differ: BT.709
    // for 720 lines, BT.601 for 360. Both must come out as BT.601. The other rows show that a
    // declared matrix or range is kept and only the unknown part is filled in.
    const Row rows[] = {
        {"video/x-raw,format=I420,width=1280,height=720", GST_VIDEO_COLOR_RANGE_16_235,
         GST_VIDEO_COLOR_MATRIX_BT601},
        {"video/x-raw,format=I420,width=640,height=360", GST_VIDEO_COLOR_RANGE_16_235,
         GST_VIDEO_COLOR_MATRIX_BT601},
        {"video/x-raw,format=I420,width=1280,height=720,colorimetry=bt709", GST_VIDEO_COLOR_RANGE_16_235,
         GST_VIDEO_COLOR_MATRIX_BT709},
        // Only the range declared (an H.264 stream's VUI without its colour description).
        {"video/x-raw,format=I420,width=1280,height=720,colorimetry=(string)1:0:0:0",
         GST_VIDEO_COLOR_RANGE_0_255, GST_VIDEO_COLOR_MATRIX_BT601},
    };
    for (const Row& row : rows) {
        GstCaps* caps = gst_caps_from_string(row.caps);
        // The caps are changed in place, which needs them writable; fresh from the string, they
        // have this one reference.
        gstw::declareStreamColours(caps);
        const gchar* got = gst_structure_get_string(gst_caps_get_structure(caps, 0), "colorimetry");
        GstVideoColorimetry colours{};
        // The string is tested for null before it is parsed, and the parse fills the colours
        // before they are compared. Transfer and primaries are not compared.
        EXPECT_TRUE(got && gst_video_colorimetry_from_string(&colours, got) && colours.range == row.range &&
                    colours.matrix == row.matrix)
            << row.caps << " gave " << (got ? got : "none");
        gst_caps_unref(caps);
    }
}

namespace {

// What the decoding road makes of a green encoded by a WebRTC sender (BT.601, as every browser's encoder
// converts its RGB): the middle pixel of the first picture out.
QColor decodedGreen(const QString& encoder, int width, int height) {
    // The colour is ARGB, so 0xff008700 is opaque with green 0x87 = 135, the value the test below
    // expects. The name at the end goes to the last element of the encoder text, which therefore
    // has to end in the RTP payloader.
    const QString description =
        QStringLiteral("videotestsrc pattern=solid-color foreground-color=0xff008700 num-buffers=30 ! "
                       "video/x-raw,format=BGRA,width=%1,height=%2,framerate=30/1 ! videoconvert ! "
                       "video/x-raw,format=I420,colorimetry=bt601 ! %3 name=payloader")
            .arg(width)
            .arg(height)
            .arg(encoder);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    // A pipeline that cannot be built is reported here, and the invalid colour returned also fails
    // the caller's check.
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return {};
    }
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    GstCaps* bgra = gst_caps_from_string("video/x-raw,format=BGRA");
    // Without sync the sink hands pictures over as soon as they are decoded instead of waiting for
    // the clock.
    g_object_set(sink, "caps", bgra, "sync", FALSE, nullptr);
    gst_caps_unref(bgra);
    // The bin takes over the new elements' floating references, so neither is unreferenced here
    // and the sink pointer is good until the pipeline is released.
    gst_bin_add_many(GST_BIN(pipeline), convert, sink, nullptr);
    gst_element_link(convert, sink);
    GstElement* payloader = gst_bin_get_by_name(GST_BIN(pipeline), "payloader");
    GstPad* rtp = gst_element_get_static_pad(payloader, "src");
    // The payloader's source pad stands in for a pad on which webrtcbin delivers received video.
    // This call is the only thing that joins it to the converter, so it comes before the pipeline
    // plays.
    gstw::decodeReceivedVideo(pipeline, rtp, convert);
    gst_object_unref(rtp);
    gst_object_unref(payloader);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    QColor middle;
    // Gives null after 60 seconds or when the stream ends with no picture, and the colour then
    // stays invalid.
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 60 * GST_SECOND)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // BGRA takes four bytes a pixel and its rows have no padding here. At 640x360 the
            // middle pixel starts at (180 * 640 + 320) * 4 = 462080.
            const guint8* p = map.data + (size_t(height / 2) * size_t(width) + size_t(width / 2)) * 4;
            middle = QColor(p[2], p[1], p[0]);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    // An element has to be back in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return middle;
}

} // namespace

// The same stream at the resolutions a sender moves between (it lowers it under load) comes out in the
// same colours, with either codec the page may choose.
TEST(GstWebRTCSupport, TheDecodingRoadGivesTheSendersColoursAtEveryResolution) {
    velmora::platform::gstreamer::ensureInitialized();
    const char* encoders[] = {"vp8enc deadline=1 ! rtpvp8pay", "openh264enc ! h264parse ! rtph264pay"};
    // The sizes lie on both sides of the height at which GStreamer's default matrix changes, so a
    // decoder left to guess would give 1280x720 another green than the two smaller ones.
    const QSize sizes[] = {{1280, 720}, {960, 540}, {640, 360}};
    for (const char* encoder : encoders)
        for (const QSize& size : sizes) {
            const QColor got = decodedGreen(QString::fromLatin1(encoder), size.width(), size.height());
            // The 6 allows for rounding and lossy coding, so green may be 129 to 141. It is still
            // tight enough to show a wrong matrix: this green encoded as BT.601 and decoded as
            // BT.709 comes out near 114.
            EXPECT_TRUE(got.isValid() && got.red() <= 6 && std::abs(got.green() - 135) <= 6 &&
                        got.blue() <= 6)
                << encoder << " at " << size.width() << "x" << size.height() << ": " << got.red() << ","
                << got.green() << "," << got.blue();
        }
}
