/*
 * Checks how JSON text becomes a lens record or is refused: decode hands back a variant holding
 * either the record or a QString. Both tests start from one complete record; the first reads its
 * fields, the second swaps one piece of its text per row and decodes again, then tries inputs that
 * are no record.
 */
#include "app/shared/SnapLensWebObject.h"

#include <gtest/gtest.h>
#include <limits>

namespace velmora {
namespace {

// The rows below search for exact pieces of this text, so a change of spacing, key order or values
// must be repeated there.
const char* full = R"({"id":"lens-1","name":"Red","iconUrl":"http://x/i.png","cameraFacingPreference":"user",
 "lensCreator":{"displayName":"Ana","extra":1},
 "preview":{"imageUrl":"http://x/p.png","imageSequenceSize":12,"imageSequenceWebpUrlPattern":"http://x/%d.webp"},
 "snapcode":{"imageUrl":"http://x/c.png","deepLink":"http://x/l"},"unknown":[1,2]})";

TEST(WebCameraLensRecord, AFullRecordDecodesWithEveryField) {
    const auto r = SnapLensWebObject::decode(full);
    // The message is evaluated only when the assertion fails, so std::get<QString> does not throw
    // on a decoded record.
    ASSERT_TRUE(std::holds_alternative<SnapLensWebObject>(r)) << std::get<QString>(r).toStdString();
    const auto& lens = std::get<SnapLensWebObject>(r);
    EXPECT_EQ(lens.id, "lens-1");
    EXPECT_EQ(lens.lensCreator.displayName, "Ana");
    EXPECT_EQ(lens.preview.imageSequenceSize, 12);
    EXPECT_EQ(lens.preview.imageSequenceWebpUrlPattern, QStringLiteral("http://x/%d.webp"));
    EXPECT_EQ(lens.snapcode.deepLink, "http://x/l");
}

TEST(WebCameraLensRecord, EachKeyIsCheckedAsTheRecordDeclaresIt) {
    struct Row {
        const char* from;
        const char* to;
        bool decodes;
        // Compared only for rows that decode; left out, it means the record must carry no size.
        std::optional<qint64> size = std::nullopt;
    };
    // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so that row
    // catches a number passed through one. The row that drops snapcode takes the trailing comma
    // too: the text stays valid JSON, and the missing key alone causes the refusal.
    const Row rows[] = {
        // optional keys absent or null give no value
        {R"("imageSequenceSize":12,"imageSequenceWebpUrlPattern":"http://x/%d.webp")", R"("x":1)", true},
        {R"("imageSequenceSize":12)", R"("imageSequenceSize":null)", true},
        {R"("imageSequenceSize":12)", R"("imageSequenceSize":"12")", false},
        {R"("imageSequenceSize":12)", R"("imageSequenceSize":1.5)", false},
        // 64-bit values are exact; beyond them, or a fraction, is no Int64
        {R"("imageSequenceSize":12)", R"("imageSequenceSize":9007199254740993)", true, 9007199254740993},
        {R"("imageSequenceSize":12)", R"("imageSequenceSize":9223372036854775807)", true,
         std::numeric_limits<qint64>::max()},
        {R"("imageSequenceSize":12)", R"("imageSequenceSize":-9223372036854775808)", true,
         std::numeric_limits<qint64>::min()},
        {R"("imageSequenceSize":12)", R"("imageSequenceSize":9223372036854775808)", false},
        {R"("imageSequenceSize":12)", R"("imageSequenceSize":1e300)", false},
        {R"("imageSequenceSize":12)", R"("imageSequenceSize":12.0)", true, 12},
        {R"("imageSequenceWebpUrlPattern":"http://x/%d.webp")", R"("imageSequenceWebpUrlPattern":7)", false,
         12},
        {R"("snapcode":{"imageUrl":"http://x/c.png","deepLink":"http://x/l"},)", "", false},
        {R"("snapcode":{"imageUrl":"http://x/c.png","deepLink":"http://x/l"})", R"("snapcode":null)", false},
        {R"("id":"lens-1")", R"("id":123)", false},
        {R"("id":"lens-1")", R"("id":"")", true, 12},
        {R"("iconUrl")", R"("icon_url")", false},
        {R"("displayName":"Ana")", R"("displayName":null)", false},
        {R"("deepLink")", R"("deeplink")", false},
    };
    for (const Row& row : rows) {
        QString json = QString::fromUtf8(full);
        // Without a match the record would stay unchanged, and a row expecting success with 12
        // would pass having tested nothing.
        ASSERT_TRUE(json.contains(row.from)) << row.from;
        json.replace(row.from, row.to);
        const auto r = SnapLensWebObject::decode(json.toUtf8());
        EXPECT_EQ(std::holds_alternative<SnapLensWebObject>(r), row.decodes) << row.to;
        // EXPECT_EQ does not end the test, and std::get would throw on a refused row.
        if (row.decodes && std::holds_alternative<SnapLensWebObject>(r)) {
            EXPECT_EQ(std::get<SnapLensWebObject>(r).preview.imageSequenceSize, row.size) << row.to;
        }
    }
    for (const char* notARecord : {"", "[]", "\"id\"", "{", "null"})
        EXPECT_TRUE(std::holds_alternative<QString>(SnapLensWebObject::decode(notARecord))) << notARecord;
}

} // namespace
} // namespace velmora
