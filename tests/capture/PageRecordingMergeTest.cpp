#include "RecordingFixtures.h"

#include "platform/avfoundation/MediaMerger.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace velmora::test {
namespace {

struct DrawnRecording {
    const char* name;
    bool alpha;
    bool pauses;
    PageCodec codec = PageCodec::vp8;
};

// 36 pictures, each its own grey: drawn steadily at 30 a second, or in bursts of six with five pauses of
// 2.5 s between them, as a page on a busy machine draws.
std::vector<DrawnPicture> drawnPictures(bool pauses) {
    std::vector<DrawnPicture> pictures;
    for (int i = 0; i < 36; ++i)
        pictures.push_back({i * 1000 / 30 + (pauses ? i / 6 * 2500 : 0), 16 + 6 * i});
    return pictures;
}

// The plugin of the decoder decodebin would take first for these caps: the highest ranked that takes them.
std::string firstDecoderPlugin(const char* capsText) {
    platform::gstreamer::ensureInitialized();
    GstCaps* caps = gst_caps_from_string(capsText);
    GList* all = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODABLE, GST_RANK_MARGINAL);
    GList* takers = g_list_sort(gst_element_factory_list_filter(all, caps, GST_PAD_SINK, FALSE),
                                gst_plugin_feature_rank_compare_func);
    const std::string plugin =
        takers ? gst_plugin_feature_get_plugin_name(GST_PLUGIN_FEATURE(takers->data)) : std::string();
    gst_plugin_feature_list_free(takers);
    gst_plugin_feature_list_free(all);
    gst_caps_unref(caps);
    return plugin;
}

void PrintTo(const DrawnRecording& row, std::ostream* os) {
    *os << row.name;
}

class PageRecordingMergeTest : public ::testing::TestWithParam<DrawnRecording> {};

// The merge as the capture code runs it, on what the page recorded: the MP4 lasts until the stop, every
// picture the page drew is in it, and the last one is held to the end.
TEST_P(PageRecordingMergeTest, keepsEveryPictureUntilTheStop) {
    const DrawnRecording row = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString recording = dir.filePath(QStringLiteral("page.webm"));
    const std::vector<DrawnPicture> pictures = drawnPictures(row.pauses);
    ASSERT_TRUE(writeDrawnPageRecording(recording, pictures, row.alpha, row.codec));
    ASSERT_LT(QFileInfo(recording).size(), 300 * 1024);
    ASSERT_EQ(recordingCarriesAlpha(recording), row.alpha);
    // The alpha rows show the merge passing over the alpha decoders, which stop for good after the page's
    // pauses: only where those are installed and would be taken first.
    if (row.alpha) {
        ASSERT_EQ(firstDecoderPlugin(row.codec == PageCodec::vp9 ? "video/x-vp9, codec-alpha=(boolean)true"
                                                                 : "video/x-vp8, codec-alpha=(boolean)true"),
                  "codecalpha");
    }

    // The person stopped a second after the page's last picture.
    const double recorded = pictures.back().ms / 1000.0 + 1.0;
    const QString output = dir.filePath(QStringLiteral("merged.mp4"));
    const platform::MediaMerger::Outcome outcome = platform::MediaMerger::merge(
        {recording, QString(), output, false, recorded, platform::MediaMerger::defaultStallMs});
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();

    EXPECT_NEAR(platform::MediaMerger::inspect(output).videoDuration, recorded, 0.1);
    const std::vector<int> shown = decodedBrightness(output);
    EXPECT_NEAR(double(shown.size()), recorded * 30, 2);
    for (const DrawnPicture& picture : pictures)
        EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                                [&](int luma) { return std::abs(luma - picture.luma) <= 2; }))
            << "the picture drawn at " << picture.ms << " ms (grey " << picture.luma << ") is missing";
    ASSERT_FALSE(shown.empty());
    EXPECT_NEAR(shown.back(), pictures.back().luma, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Drawn, PageRecordingMergeTest,
    ::testing::Values(DrawnRecording{"alphaSteady", true, false},
                      DrawnRecording{"alphaWithPauses", true, true},
                      DrawnRecording{"opaqueSteady", false, false},
                      DrawnRecording{"opaqueWithPauses", false, true},
                      DrawnRecording{"vp9AlphaWithPauses", true, true, PageCodec::vp9},
                      DrawnRecording{"vp9OpaqueWithPauses", false, true, PageCodec::vp9}),
    [](const ::testing::TestParamInfo<DrawnRecording>& info) { return info.param.name; });

} // namespace
} // namespace velmora::test
