#define GST_USE_UNSTABLE_API
// GLib first: Qt's keyword macros clash with its headers.
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include "platform/gstreamer/GstInit.h"
#include "platform/webrtc/PeerConnection.h"
#include "tests/support/Wait.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using namespace velmora::platform::webrtc;

namespace {

// An offer as the page sends it: video from a webrtcbin of the test's own.
QString pageOffer() {
    velmora::platform::gstreamer::ensureInitialized();
    GstElement* pipeline = gst_parse_launch("videotestsrc is-live=true ! vp8enc deadline=1 ! rtpvp8pay ! "
                                            "application/x-rtp,media=video,encoding-name=VP8,payload=96 ! "
                                            "webrtcbin name=send",
                                            nullptr);
    GstElement* webrtc = gst_bin_get_by_name(GST_BIN(pipeline), "send");
    struct Made {
        std::mutex mutex;
        QString sdp;
    } made;
    g_signal_connect(webrtc, "on-negotiation-needed", G_CALLBACK(+[](GstElement* element, Made* made) {
                         GstPromise* promise = gst_promise_new_with_change_func(
                             [](GstPromise* promise, gpointer data) {
                                 GstWebRTCSessionDescription* offer = nullptr;
                                 gst_structure_get(gst_promise_get_reply(promise), "offer",
                                                   GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
                                 if (!offer)
                                     return;
                                 gchar* text = gst_sdp_message_as_text(offer->sdp);
                                 auto* made = static_cast<Made*>(data);
                                 std::lock_guard lock(made->mutex);
                                 made->sdp = QString::fromUtf8(text);
                                 g_free(text);
                                 gst_webrtc_session_description_free(offer);
                             },
                             made, nullptr);
                         g_signal_emit_by_name(element, "create-offer", nullptr, promise);
                         gst_promise_unref(promise);
                     }),
                     &made);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    velmora::test::waitFor([&] {
        std::lock_guard lock(made.mutex);
        return !made.sdp.isEmpty();
    });
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(webrtc);
    gst_object_unref(pipeline);
    std::lock_guard lock(made.mutex);
    return made.sdp;
}

// GStreamer's own warnings (a promise freed unanswered among them), counted while this lives.
class GStreamerWarnings {
public:
    GStreamerWarnings() {
        handler_ = g_log_set_handler(
            "GStreamer", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
            [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
                auto* self = static_cast<GStreamerWarnings*>(data);
                std::lock_guard lock(self->mutex_);
                self->messages_ << QString::fromUtf8(message);
            },
            this);
    }
    ~GStreamerWarnings() { g_log_remove_handler("GStreamer", handler_); }
    QStringList messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    guint handler_ = 0;
    std::mutex mutex_;
    QStringList messages_;
};

// The steps of an answer as the receiving side takes them, each on the stack's thread after the one before;
// what each step's completion saw, and a gate the test closes the connection at.
struct AnswerSteps {
    std::mutex mutex;
    std::condition_variable changed;
    int reached = 0;
    QStringList errors;

    void note(int step, const std::optional<QString>& error) {
        std::lock_guard lock(mutex);
        reached = step;
        if (error)
            errors << QStringLiteral("step %1: %2").arg(step).arg(*error);
        changed.notify_all();
    }
    bool waitFor(int step) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(velmora::test::scaledTimeout(30000)),
                                [&] { return reached >= step; });
    }
};

void answer(const std::shared_ptr<PeerConnection>& connection, const QString& offer,
            const std::shared_ptr<AnswerSteps>& steps) {
    std::weak_ptr<PeerConnection> weak = connection;
    connection->setRemoteDescription(
        SessionDescription{SdpType::offer, offer}, [weak, steps](std::optional<QString> error) {
            auto connection = weak.lock();
            if (error || !connection)
                return steps->note(1, error);
            connection->answerForConstraints(
                MediaConstraints{},
                [weak, steps](std::optional<SessionDescription> made, std::optional<QString> error) {
                    auto connection = weak.lock();
                    if (made && connection)
                        connection->setLocalDescription(
                            *made, [steps](std::optional<QString> error) { steps->note(3, error); });
                    steps->note(2, error);
                });
            steps->note(1, std::nullopt);
        });
}

// A session closed while its answer is on the way (quick flips of the camera's switch): whatever step the
// close meets, the steps still to come are dropped without a word, neither reported as failures ("webrtcbin
// is closed") nor left to GStreamer to free unanswered.
TEST(GstPeerConnectionClosed, AnAnswerOnItsWayIsDroppedQuietly) {
    const QString offer = pageOffer();
    ASSERT_FALSE(offer.isEmpty());
    auto factory = makeDefaultPeerConnectionFactory();
    struct Case {
        const char* name;
        // Closed once this step has been asked for (0: the offer only given).
        int closedAfter;
    };
    int droppedSteps = 0;
    for (const Case row :
         {Case{"the offer given", 0}, Case{"the answer asked for", 1}, Case{"the answer being set", 2}}) {
        GStreamerWarnings warnings;
        for (int round = 0; round < 10; ++round) {
            auto steps = std::make_shared<AnswerSteps>();
            auto connection = factory->peerConnection(Configuration{}, MediaConstraints{}, {});
            answer(connection, offer, steps);
            if (row.closedAfter > 0) {
                ASSERT_TRUE(steps->waitFor(row.closedAfter)) << row.name;
            }
            connection->close();
            std::lock_guard lock(steps->mutex);
            EXPECT_TRUE(steps->errors.isEmpty())
                << row.name << ": " << steps->errors.join("; ").toStdString();
            droppedSteps += 3 - steps->reached;
        }
        EXPECT_TRUE(warnings.messages().isEmpty())
            << row.name << ": " << warnings.messages().join("; ").toStdString();
    }
    // The closes met answers on their way, not only finished ones.
    EXPECT_GT(droppedSteps, 0);
}

// A connection that is not closed answers the offer whole: the steps above are the real road.
TEST(GstPeerConnectionClosed, AnOpenConnectionAnswersTheOfferWhole) {
    const QString offer = pageOffer();
    ASSERT_FALSE(offer.isEmpty());
    auto connection =
        makeDefaultPeerConnectionFactory()->peerConnection(Configuration{}, MediaConstraints{}, {});
    auto steps = std::make_shared<AnswerSteps>();
    answer(connection, offer, steps);
    ASSERT_TRUE(steps->waitFor(3));
    std::lock_guard lock(steps->mutex);
    EXPECT_TRUE(steps->errors.isEmpty()) << steps->errors.join("; ").toStdString();
}

} // namespace
