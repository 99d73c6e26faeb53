/*
 * Checks the centred crop first by numbers and then by pixels: a table compares source rectangles
 * for several shapes, and a red and green image shows that the resized picture is cut from the
 * middle, not squeezed.
 */
#include "app/core/views/AspectFillResized.h"

#include <QPainter>
#include <gtest/gtest.h>

using velmora::aspectFillResized;
using velmora::aspectFillSourceRect;

TEST(AspectFillResized, TakesTheCentredPartThatFillsTheTarget) {
    struct Row {
        QSize source;
        QSizeF target;
        QRect expected;
    };
    // 400x200 into a square keeps the full height of 200, so the width is cut to 200 and starts at
    // (400 - 200) / 2 = 100. In the last row (101 - 50) / 2 = 25.5 becomes 25.
    const std::vector<Row> rows{
        {{400, 200}, {50, 50}, {100, 0, 200, 200}},
        {{300, 600}, {900, 600}, {0, 200, 300, 200}},
        {{64, 64}, {32, 32}, {0, 0, 64, 64}},
        {{101, 50}, {10, 10}, {25, 0, 50, 50}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(aspectFillSourceRect(row.source, row.target), row.expected)
            << row.source.width() << "x" << row.source.height();
}

TEST(AspectFillResized, ResultHasExactlyTheTargetSizeAndShowsOnlyTheCentre) {
    // Red side bands around a green centre square: filling a square shows green only.
    QImage source(400, 200, QImage::Format_ARGB32);
    source.fill(Qt::red);
    QPainter(&source).fillRect(QRect(100, 0, 200, 200), Qt::green);

    const QImage result = aspectFillResized(source, QSizeF(50, 50));
    ASSERT_EQ(result.size(), QSize(50, 50));
    for (QPoint p : {QPoint(0, 0), QPoint(49, 0), QPoint(25, 25), QPoint(0, 49), QPoint(49, 49)})
        EXPECT_EQ(QColor(result.pixel(p)), QColor(Qt::green)) << p.x() << "," << p.y();
}
