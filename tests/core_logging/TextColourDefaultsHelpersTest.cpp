/*
 * Checks three helpers at their edges: hex text turned into a colour, HTML into rich text, and
 * typed reads of stored defaults. The cases share no state; the defaults case works on a file in
 * its own temporary directory.
 */
#include "app/core/rest/DefaultsReaders.h"
#include "app/core/views/HexColor.h"
#include "app/core/views/HtmlText.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace velmora;

TEST(HexColor, ParsesSixAndEightDigitFormsAndFallsBackToBlack) {
    struct Row {
        QString text;
        int r, g, b, a;
    };
    // The digits act as one number whose low bytes are used: "#FFF" is 0x000FFF, so red 0, green
    // 15, blue 255. With eight digits the last byte is alpha; unreadable text counts as zero,
    // hence alpha 0 for eight letters but 255 for six.
    const std::vector<Row> rows = {
        {"#4C0DCE", 76, 13, 206, 255},
        {"4C0DCE", 76, 13, 206, 255},
        {"  #4C0DCE\n", 76, 13, 206, 255},
        {"# 4c0dce ", 76, 13, 206, 255},
        {"+4C0DCE", 76, 13, 206, 255},
        {"#DADADA80", 218, 218, 218, 128},
        {"#FFF", 0, 15, 255, 255},
        {"#GHIJKL", 0, 0, 0, 255},
        {"#GHIJKLMN", 0, 0, 0, 0},
        {"-4C0DCE", 0, 0, 0, 255},
        {"", 0, 0, 0, 255},
        {"#1FFFFFFFFFFFFFFFF", 0, 0, 0, 255}, // beyond 64 bits
        {"#FFFFFFFFFF4C0DCE", 76, 13, 206, 255},
    };
    for (const Row& row : rows) {
        const QColor c = colorFromHex(row.text);
        EXPECT_EQ((std::vector<int>{c.red(), c.green(), c.blue(), c.alpha()}),
                  (std::vector<int>{row.r, row.g, row.b, row.a}))
            << row.text.toStdString();
    }
}

TEST(HtmlText, BuildsRichTextAndRefusesTextThatIsNotUnicode) {
    const auto text = htmlToAttributedString("<p><b>Bold</b> look &amp; <i>feel</i></p><script>x()</script>");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText().trimmed(), "Bold look & feel");
    EXPECT_TRUE(text->toHtml().contains("font-weight"));
    // A high surrogate needs a low one after it; "t" follows here, so the string is not valid
    // UTF-16.
    EXPECT_FALSE(htmlToAttributedString(QString(QChar(0xD800)) + "tail"));
}

TEST(DefaultsReaders, GiveValuesOfTheirOwnTypeOnlyAlsoAfterAReload) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/defaults.conf";
    // The 123 ms would expose a store that keeps whole seconds.
    const QDateTime expiry = QDateTime::fromMSecsSinceEpoch(1765000000123);
    {
        platform::UserDefaults defaults(file);
        EXPECT_EQ(versionAndBuild(defaults), std::nullopt);
        EXPECT_EQ(accessTokenExpireDate(defaults), std::nullopt);
        defaults.set("versionAndBuild", "1.0.0 (1)");
        defaults.set("accessTokenExpireDate", expiry);
        defaults.synchronize();
    }
    platform::UserDefaults reloaded(file);
    EXPECT_EQ(versionAndBuild(reloaded), "1.0.0 (1)");
    EXPECT_EQ(accessTokenExpireDate(reloaded), expiry);

    // Values of the wrong type replace good ones: neither the number nor the well-formed date text
    // may be converted.
    reloaded.set("versionAndBuild", qint64(100));
    reloaded.set("accessTokenExpireDate", "2026-01-01T00:00:00Z");
    EXPECT_EQ(versionAndBuild(reloaded), std::nullopt);
    EXPECT_EQ(accessTokenExpireDate(reloaded), std::nullopt);
}
