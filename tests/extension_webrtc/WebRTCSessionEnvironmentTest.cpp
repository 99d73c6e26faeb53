/*
 * Builds one session environment, then writes to the app group suite and the shared configuration,
 * and expects each later read to return the value just written.
 */
#include "extension/WebRTCSessionController.h"

#include "platform/foundation/AppConfig.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

using velmora::extension::WebRTCSessionEnvironment;
using velmora::platform::AppConfig;
using velmora::platform::UserDefaults;

// The keys the application writes are the keys the session reads.
TEST(WebRTCSessionEnvironment, ReadsTheSharedSuiteAndTheSignalingSettings) {
    WebRTCSessionEnvironment env = WebRTCSessionEnvironment::standard();
    auto suite = UserDefaults::suite(UserDefaults::appGroupSuiteName());
    ASSERT_TRUE(suite);
    // Both reads below need their keys absent, so values left in the suite by an earlier run would
    // fail them.
    suite->removeAll();
    EXPECT_EQ(env.readWebRtcClientId(), std::nullopt);
    EXPECT_EQ(env.readStartCameraOnLaunch(), std::optional<bool>(false)); // missing reads as false

    // A null QString compares equal to an empty one, so this tells a stored empty identifier from
    // nullopt, not null from empty.
    suite->set("webRtcClientId", QString());
    EXPECT_EQ(env.readWebRtcClientId(), std::optional<QString>(QString())); // empty text is an identifier
    suite->set("webRtcClientId", QStringLiteral("5B2A-client"));
    suite->set("startCameraOnLaunch", true);
    EXPECT_EQ(env.readWebRtcClientId(), std::optional<QString>("5B2A-client"));
    EXPECT_EQ(env.readStartCameraOnLaunch(), std::optional<bool>(true));

    // These values stay set after the test ends.
    AppConfig::shared().setValue("signaling/address", "wss://127.0.0.1:4443/");
    AppConfig::shared().setValue("signaling/stunServer", "stun:127.0.0.1:19302");
    EXPECT_EQ(env.signalingAddress(), "wss://127.0.0.1:4443/");
    EXPECT_EQ(env.stunServer(), "stun:127.0.0.1:19302");
}
