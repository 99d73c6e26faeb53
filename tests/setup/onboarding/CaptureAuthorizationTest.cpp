#include "platform/avfoundation/CaptureAuthorization.h"
#include "platform/avfoundation/CaptureDeviceDiscovery.h"
#include "tests/setup/FakeCaptureDevices.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/Wait.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::platform;

namespace {

// Access is given when a camera and a microphone on PipeWire give a first buffer; our own camera does not
// count.
TEST(CaptureAuthorizationTest, AuthorisedWhenADeviceOpensDeniedOtherwise) {
    test::PipeWireFixture pipewire;
    ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString();
    // The devices themselves decide, not the web engine's fake camera these tests run with.
    CaptureAuthorization::setProbe(&CaptureAuthorization::canOpenDevice);
    CaptureAuthorization::reset();
    EXPECT_EQ(CaptureAuthorization::authorizationStatus(CaptureMediaType::video),
              CaptureAuthorizationStatus::notDetermined);
    EXPECT_FALSE(CaptureAuthorization::canOpenDevice(CaptureMediaType::video));
    EXPECT_FALSE(CaptureAuthorization::canOpenDevice(CaptureMediaType::audio));

    test::FakeCaptureDevices devices;
    ASSERT_TRUE(devices.start());
    EXPECT_EQ(CaptureDeviceDiscovery::audioDevices().size(), 1u);
    EXPECT_TRUE(CaptureAuthorization::canOpenDevice(CaptureMediaType::video));
    EXPECT_TRUE(CaptureAuthorization::canOpenDevice(CaptureMediaType::audio));
    // The request meets the camera as a first reader does: the test's camera, once read and let go, can
    // stall for a new reader on a busy machine.
    devices.stop();
    ASSERT_TRUE(devices.start());

    std::atomic<int> answers{0};
    std::atomic<bool> granted{false};
    CaptureAuthorization::requestAccess(CaptureMediaType::video, [&](bool g) {
        granted = g;
        ++answers;
    });
    ASSERT_TRUE(test::waitFor([&] { return answers == 1; }, 60000));
    EXPECT_TRUE(granted);
    EXPECT_EQ(CaptureAuthorization::authorizationStatus(CaptureMediaType::video),
              CaptureAuthorizationStatus::authorized);
    devices.stop();
    pipewire.stop();
    CaptureAuthorization::setProbe({});
    CaptureAuthorization::reset();
}

// With the web engine's fake camera the page has a camera, so video is authorised without asking.
TEST(CaptureAuthorizationTest, TheWebEnginesFakeCameraCountsAsACamera) {
    CaptureAuthorization::reset();
    ASSERT_TRUE(CaptureAuthorization::webEngineUsesFakeCamera());
    EXPECT_EQ(CaptureAuthorization::authorizationStatus(CaptureMediaType::video),
              CaptureAuthorizationStatus::authorized);
    EXPECT_EQ(CaptureAuthorization::authorizationStatus(CaptureMediaType::audio),
              CaptureAuthorizationStatus::notDetermined);
    // A test's probe decides over it.
    CaptureAuthorization::setProbe([](CaptureMediaType) { return false; });
    EXPECT_EQ(CaptureAuthorization::authorizationStatus(CaptureMediaType::video),
              CaptureAuthorizationStatus::notDetermined);
    CaptureAuthorization::setProbe({});
}

} // namespace
