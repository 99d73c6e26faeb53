#include "tests/setup/SetupTestSupport.h"
#include "tests/support/CameraClients.h"
#include "tests/support/PipeWireFixture.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace velmora;

namespace {

// A program that reads cameras only through V4L2 reads "VELMORA CAMERA" through the launcher beside the
// application, which puts PipeWire's V4L2 layer in front of it. No root is needed for that; only this
// test makes a /dev/video path where the machine has none (a desktop with a webcam has one).
class V4l2Client : public ::testing::Test {
protected:
    void SetUp() override {
        // /dev is the machine's: cases running side by side take turns, or one removes the path it made
        // while the other reads through it.
        lock = ::open("/tmp/velmora-test-dev-video.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        ASSERT_TRUE(pipewire.start()) << pipewire.lastError().toStdString();
        device = QDir("/dev").entryList({"video*"}, QDir::System, QDir::Name).value(0);
        if (device.isEmpty()) {
            if (geteuid() != 0)
                GTEST_SKIP() << "no /dev/video path on this machine and no right to make one";
            ASSERT_EQ(::mknod("/dev/video0", S_IFCHR | 0660, makedev(81, 0)), 0);
            madeDevice = true;
            device = "video0";
        }
        device = "/dev/" + device;
        extension.setProcessChannelMode(QProcess::ForwardedChannels);
        extension.start(QStringLiteral(VELMORA_BINARY_DIR "/bin/VelmoraCameraExtension"), {});
        ASSERT_TRUE(extension.waitForStarted());
        ASSERT_TRUE(test::PipeWireFixture::waitForNode("velmora-camera"));
    }
    void TearDown() override {
        if (extension.state() != QProcess::NotRunning) {
            extension.terminate();
            if (!extension.waitForFinished(10000))
                extension.kill();
            extension.waitForFinished();
        }
        if (madeDevice)
            ::unlink("/dev/video0");
        pipewire.stop();
        if (lock >= 0)
            ::close(lock);
    }

    test::PipeWireFixture pipewire;
    QProcess extension;
    QString device;
    bool madeDevice = false;
    int lock = -1;
};

TEST_F(V4l2Client, GStreamersV4l2SourceReadsTheCameraThroughTheLauncher) {
    QTemporaryDir dir;
    const QString frame = dir.filePath("frame.bgra");
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(QStringLiteral(VELMORA_BINARY_DIR "/bin/velmora-v4l2"),
                 {"gst-launch-1.0", "-q", "v4l2src", "device=" + device, "num-buffers=1", "!",
                  "video/x-raw,format=BGRA,width=1280,height=720", "!", "filesink", "location=" + frame});
    ASSERT_TRUE(client.waitForFinished(test::scaledTimeout(60000)));
    EXPECT_EQ(client.exitCode(), 0);
    QFile file(frame);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), 1280 * 720 * 4);
    // The idle picture, neither an empty buffer nor a flat stand-in for it.
    for (const auto& p : test::placeholderPoints) {
        const auto* px = reinterpret_cast<const uchar*>(bytes.constData()) + (p.y * 1280 + p.x) * 4;
        EXPECT_TRUE(test::closeTo(QColor(px[2], px[1], px[0]), p.colour, 2)) << p.x << "," << p.y;
    }
}

TEST_F(V4l2Client, WithoutTheCameraTheLauncherSaysSo) {
    extension.terminate();
    ASSERT_TRUE(extension.waitForFinished(10000));
    ASSERT_TRUE(test::waitFor(
        [] { return !test::PipeWireFixture::list("Node").contains("node.name = \"velmora-camera\""); }));
    QProcess client;
    client.start(QStringLiteral(VELMORA_BINARY_DIR "/bin/velmora-v4l2"), {"true"});
    ASSERT_TRUE(client.waitForFinished(test::scaledTimeout(30000)));
    EXPECT_EQ(client.exitCode(), 1);
    EXPECT_TRUE(client.readAllStandardError().contains("VELMORA CAMERA is not running"));
}

} // namespace
