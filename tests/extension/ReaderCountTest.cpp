/*
 * Runs a camera provider against a live PipeWire and checks the number of readers it reports.
 * PipeWire comes up before the provider is started on it, and the provider is dropped before
 * PipeWire stops. The single test moves from one reader beside a sink writer, to two client
 * processes whose PipeWire is killed, to a new reader after the restart, so each stage begins with
 * the count the one before left.
 */
#include "extension/CameraDeviceSource.h"
#include "extension/CameraProviderSource.h"
#include "tests/extension/ExtensionTestSupport.h"
#include "tests/support/CameraClients.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>
#include <list>

using namespace velmora;
using velmora::test::waitFor;

namespace {

// The readers the provider counts are the clients PipeWire links to the camera node: the sink's writers are
// none, and a PipeWire that ends under readers leaves none counted.
class ReaderCount : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString(); }
    void TearDown() override {
        provider.reset();
        pipewire.stop();
    }

    void startExtension() {
        provider = std::make_unique<extension::CameraProviderSource>(nullptr, extensionSide.center());
        provider->deviceSource().setWebRTCSession(&session);
        ASSERT_TRUE(platform::camera::CameraExtensionProvider::startService(provider->provider()));
        ASSERT_TRUE(test::PipeWireFixture::waitForNode(QStringLiteral("velmora-camera")));
    }
    // Polls because the count follows PipeWire's events with a delay. It returns at the first
    // match, and false if the number is not reached in time.
    bool readersBecome(int count) {
        return waitFor([&] { return provider->readers() == count; });
    }

    test::PipeWireFixture pipewire;
    test::AppSide app;
    test::ExtensionSide extensionSide;
    // The provider is given this object's address, so it is declared before the provider and is
    // destroyed after it.
    test::RecordingSession session;
    std::unique_ptr<extension::CameraProviderSource> provider;
};

TEST_F(ReaderCount, countsTheCamerasReadersNeverTheSinksWritersAndNoneLostInAPipeWireRestart) {
    startExtension();
    {
        test::SinkWriter writer(QColor(30, 190, 60));
        ASSERT_TRUE(writer.start());
        ASSERT_TRUE(app.waitForStatus(QStringLiteral("🧿 CameraStreamSink DID CONNECT")));
        test::CameraReader reader;
        ASSERT_TRUE(reader.start());
        ASSERT_TRUE(reader.waitForFrames(1));
        ASSERT_TRUE(readersBecome(1)) << provider->readers();
        // The writer stays: the reader that leaves was the last.
        reader.stop();
        // If the writer were counted, the number would stay at 1 here and the wait would fail.
        ASSERT_TRUE(readersBecome(0)) << provider->readers();
        ASSERT_TRUE(app.waitForStatus(QStringLiteral("🔵 CameraProviderSource DID DISCONNECT")));
    }

    // Programs of their own, as a person runs them: PipeWire ends under them.
    std::list<test::ClientProcess> readers;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(
            readers
                .emplace_back(QStringLiteral("pipewiresrc target-object=velmora-camera ! videoconvert ! "
                                             "identity silent=false ! fakesink"))
                .start());
    for (auto& reader : readers)
        ASSERT_TRUE(reader.waitForFrames(1)) << reader.output().right(2000).toStdString();
    ASSERT_TRUE(readersBecome(2)) << provider->readers();
    // Both readers are still linked at this point, so the count has to fall from 2 without either
    // leaving first. Clearing the list before the kill would only repeat the ordinary departure
    // above.
    pipewire.kill();
    readers.clear();
    ASSERT_TRUE(readersBecome(0)) << provider->readers();
    ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString();
    // Nothing here starts the service again: the node has to come back from the same provider.
    ASSERT_TRUE(test::PipeWireFixture::waitForNode(QStringLiteral("velmora-camera"), 60000));
    test::CameraReader reader;
    ASSERT_TRUE(reader.start());
    ASSERT_TRUE(reader.waitForFrames(1, 60000));
    ASSERT_TRUE(readersBecome(1)) << provider->readers();
}

} // namespace
