/*
 * Exercises the reusable widgets and QML views through what a caller can observe: scroll
 * positions, drawn pixels, style sheets, geometry and properties. The helpers supply a synthetic
 * wheel event, a widget that counts the wheels passed up to it and content tall enough to scroll.
 * Results of synchronous calls are checked at once, while animated values are polled until they
 * arrive. The last test builds one QML scene from a string and waits for an exposed window before
 * it watches a running animation.
 */
#include "app/core/views/CustomScrollView.h"
#include "app/core/views/DisabledScrollView.h"
#include "app/core/views/LoadableNib.h"
#include "app/core/views/LoopedVideoPlayerView.h"
#include "app/core/views/MyAspectFillImageNSImageView.h"
#include "app/core/views/NSButtonWithImageSpacing.h"
#include "app/core/views/RoundedButton.h"
#include "app/core/views/RoundedCornersShape.h"
#include "app/core/views/ScrollAnimated.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/Wait.h"

#include <QLabel>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Counts the wheel events that reach it.
class WheelCounter : public QWidget {
public:
    int wheels = 0;

protected:
    // Accepting the event ends its way up the parents, so one wheel is counted once.
    void wheelEvent(QWheelEvent* e) override {
        ++wheels;
        e->accept();
    }
};

// Sends one notch downwards (-120 in eighths of a degree). sendEvent returns after the event was
// handled, so callers can check the result right away; an ignored wheel is offered to the parent
// widgets in turn.
void sendWheel(QWidget* target) {
    QWheelEvent wheel(QPointF(10, 10), target->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &wheel);
}

QWidget* tallContent() {
    // Has no parent yet: setWidget takes ownership, so the result must be handed to a scroll area.
    auto* content = new QWidget;
    content->setFixedSize(100, 2000);
    return content;
}

class NoFormView : public QWidget, public LoadableNib {
public:
    // Loads in the constructor, under a name for which the test expects no form to be found.
    NoFormView() { loadFromNib(this, "NoFormView"); }
};

} // namespace

TEST(ReusableViews, ScrollViewsHandTheWheelOnWhileSwitchedOff) {
    WheelCounter outer;
    // The outer widget is the parent, so it both receives the unhandled wheel and deletes this
    // view.
    auto* disabled = new DisabledScrollView(&outer);
    disabled->setWidget(tallContent());
    disabled->resize(100, 100);
    // The two classes start in opposite states: DisabledScrollView scrolls until switched off,
    // CustomScrollView does not scroll by default.
    EXPECT_TRUE(disabled->isScrollEnabled());
    EXPECT_FALSE(CustomScrollView().isScrollEnabled());

    sendWheel(disabled->viewport());
    EXPECT_GT(disabled->verticalScrollBar()->value(), 0);
    EXPECT_EQ(outer.wheels, 0);

    // Back to the top first, or the position left by the first wheel would fail the check for 0.
    disabled->verticalScrollBar()->setValue(0);
    disabled->setScrollEnabled(false);
    sendWheel(disabled->viewport());
    EXPECT_EQ(disabled->verticalScrollBar()->value(), 0);
    EXPECT_EQ(outer.wheels, 1);

    // Without a view around it the wheel is swallowed, and nothing scrolls.
    CustomScrollView alone;
    alone.setWidget(tallContent());
    alone.resize(100, 100);
    sendWheel(alone.viewport());
    EXPECT_EQ(alone.verticalScrollBar()->value(), 0);
}

TEST(ReusableViews, ScrollAnimatedArrivesAtThePoint) {
    QScrollArea view;
    view.setWidget(tallContent());
    view.resize(100, 100);
    view.show();
    // Content of height 2000 in a view of 100 leaves a range well beyond 500, so the target is not
    // cut short.
    scrollAnimated(&view, QPoint(0, 500), 0.2);
    EXPECT_LT(view.verticalScrollBar()->value(), 500); // it moves over time, not at once
    EXPECT_TRUE(test::waitFor([&] { return view.verticalScrollBar()->value() == 500; }));
}

TEST(ReusableViews, ButtonWithImageSpacingNarrowsItsDrawing) {
    NSButtonWithImageSpacing button("Apple");
    button.resize(200, 40);
    button.horizontalImagePadding = 12;
    button.verticalImagePadding = 3;
    // The padding moves the origin and narrows the width, 200 - 12 = 188, while the height stays
    // 40 despite the vertical padding.
    EXPECT_EQ(button.drawingRect(), QRectF(12, 3, 188, 40));

    QPixmap icon(16, 16);
    icon.fill(Qt::black);
    button.setIcon(icon);
    button.setIconSize(QSize(16, 16));
    // The icon's width comes off as well: 188 - 16 = 172.
    EXPECT_EQ(button.drawingRect(), QRectF(12, 3, 172, 40));
}

TEST(ReusableViews, RoundedButtonShowsItsTitleInCapitals) {
    RoundedButton black("continue");
    EXPECT_EQ(black.text(), "CONTINUE");
    EXPECT_TRUE(black.isBlack);
    EXPECT_TRUE(black.styleSheet().contains("background-color: #121214"));
    black.isBlack = false;
    // Called after the change so that the style sheet is built from the new value.
    black.setUp();
    EXPECT_TRUE(black.styleSheet().contains("background-color: #ffffff"));
}

TEST(ReusableViews, AspectFillImageViewCoversItselfAndReportsEachNewLayer) {
    MyAspectFillImageNSImageView view;
    int layers = 0;
    // Set before the image, so that its one new layer is counted; the resize adds none.
    view.layerDidSet = [&] { ++layers; };
    view.resize(50, 50);
    QImage image(400, 200, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QPainter(&image).fillRect(QRect(100, 0, 200, 200), Qt::green);
    view.setImage(image);
    EXPECT_EQ(layers, 1);
    const QImage shown = view.grab().toImage();
    // Squeezing the whole 400 wide image into 50 would leave red bands of 100 / 8 = 12.5 pixels at
    // both sides, so these two points would be red.
    EXPECT_EQ(QColor(shown.pixel(1, 25)), QColor(Qt::green));
    EXPECT_EQ(QColor(shown.pixel(48, 25)), QColor(Qt::green));
}

TEST(ReusableViews, VideoAndFormViewsStayEmptyWithoutTheirResource) {
    LoopedVideoPlayerView video;
    video.playVideo("NoSuchVideo.mp4");
    // A video that is not found leaves both pointers null instead of an empty player.
    EXPECT_EQ(video.queuePlayer(), nullptr);
    EXPECT_EQ(video.playerLayer(), nullptr);

    // A second set-up keeps the first video layer below the new one.
    video.resize(120, 80);
    // Called directly with a file URL, the set-up makes a layer even though the path does not
    // exist. Both layers stay children of the view, which is why two are found below.
    video.setUpPlayer(QUrl::fromLocalFile("/nonexistent/first.mp4"));
    VideoFrameView* first = video.playerLayer();
    video.setUpPlayer(QUrl::fromLocalFile("/nonexistent/second.mp4"));
    EXPECT_NE(video.playerLayer(), first);
    EXPECT_EQ(first->geometry(), video.rect());
    EXPECT_EQ(video.findChildren<VideoFrameView*>().size(), 2);

    NoFormView form;
    EXPECT_TRUE(form.contentView.isNull());
    EXPECT_TRUE(form.children().isEmpty());
}

TEST(ReusableViews, RoundedCornersShapeRoundsOnlyTheChosenCorners) {
    const QRectF rect(0, 0, 100, 60);
    // Each point lies half a unit inside its corner. With radius 10 the top left arc's centre is
    // (10, 10), and (0.5, 0.5) is about 13.4 away from it, so a rounded corner leaves the point
    // out and a square one keeps it.
    const std::map<qint64, QPointF> cornerPoints{{RectCorner::topLeft, {0.5, 0.5}},
                                                 {RectCorner::topRight, {99.5, 0.5}},
                                                 {RectCorner::bottomRight, {99.5, 59.5}},
                                                 {RectCorner::bottomLeft, {0.5, 59.5}}};
    // The masks are none, top left with bottom right (1 + 4), top right with bottom left (2 + 8),
    // and all four.
    for (qint64 corners : {qint64(0), qint64(5), qint64(10), qint64(15)}) {
        const QPainterPath path = RoundedCornersShape{10, RectCorner{corners}}.path(rect);
        // Rounding cuts the corners, but the straight sides still reach the edges, so the bounds
        // stay the same.
        EXPECT_EQ(path.boundingRect(), rect);
        for (const auto& [corner, point] : cornerPoints)
            EXPECT_EQ(path.contains(point), !RectCorner{corners}.contains(corner))
                << "corners " << corners << " corner " << corner;
        EXPECT_TRUE(path.contains(QPointF(50, 30)));
    }
}

TEST(ReusableViews, RectCornerIsAnOptionSetOverItsBits) {
    // The bits are 1, 2, 4 and 8, clockwise from the top left. So the diagonal is 1 | 4 = 5,
    // adding top right gives 5 | 2 = 7, the symmetric difference with top left is 5 ^ 1 = 4, and
    // taking the diagonal from all four leaves 15 & ~5 = 10.
    const RectCorner diagonal{RectCorner::topLeft | RectCorner::bottomRight};
    EXPECT_EQ(diagonal.rawValue, 5);
    EXPECT_EQ(RectCorner{RectCorner::bottomLeft}.rawValue, 8);
    EXPECT_EQ(diagonal.unionWith({RectCorner::topRight}).rawValue, 7);
    EXPECT_EQ(diagonal.intersection({RectCorner::allCorners}), diagonal);
    EXPECT_EQ(diagonal.symmetricDifference({RectCorner::topLeft}).rawValue, 4);
    EXPECT_EQ(RectCorner{RectCorner::allCorners}.subtracting(diagonal).rawValue, 10);
    EXPECT_TRUE(diagonal.isSubset({RectCorner::allCorners}));
    EXPECT_TRUE(RectCorner{RectCorner::allCorners}.isSuperset(diagonal));
    EXPECT_TRUE(diagonal.isDisjoint({RectCorner::topRight | RectCorner::bottomLeft}));
    EXPECT_TRUE(RectCorner{}.isEmpty());
}

TEST(ReusableViews, DeclarativeViewsLoadAndBehave) {
    // Comes before setData, because the text there already uses RoundedCornersShape as a QML type.
    RoundedCornersShape::registerQmlTypes();
    QQuickWidget widget;
    widget.resize(200, 120);
    QQmlComponent component(widget.engine());
    // Loaded from beside the views, so that they are found by their file names.
    component.setData(
        "import QtQuick\nimport Velmora.Views\nItem { width: 200; height: 120\n"
        "  Rectangle { anchors.fill: parent; color: '#808080' }\n"
        "  RoundedCornersShape { objectName: 'panel'; anchors.fill: parent; anchors.margins: 10;"
        " radius: 16; corners: 5; color: 'white' }\n"
        "  BarProgressView { objectName: 'progress'; anchors.centerIn: parent; progressScale: 0.8 }\n"
        "  VisualEffectView { objectName: 'effect'; x: 20; y: 70; width: 60; height: 30; material: 0 }"
        " }",
        QUrl("qrc:/qml/ReusableViewsTest.qml"));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    QObject* scene = component.create();
    ASSERT_TRUE(scene);
    // Hands the built scene to the widget, which owns it from here on, so the test must not delete
    // it.
    widget.setContent(QUrl("qrc:/qml/ReusableViewsTest.qml"), &component, scene);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));

    // The bar swings down towards a hundredth of the track and back up towards where it began.
    auto* progress = scene->findChild<QQuickItem*>("progress");
    ASSERT_TRUE(progress);
    auto* bar = progress->findChild<QQuickItem*>("bar");
    ASSERT_TRUE(bar);
    // 20 and 110 lie well inside the swing, so polling does not have to hit a turning point. The
    // largest width is 0.8 * 160 = 128, with 0.001 allowed for rounding.
    EXPECT_TRUE(test::waitFor([&] { return bar->width() < 20; }));
    EXPECT_TRUE(test::waitFor([&] { return bar->width() > 110; }));
    EXPECT_LE(bar->width(), 0.8 * 160 + 0.001);
    // Hidden, the bar's swing stops (a running animation makes its window draw every frame, shown or not);
    // shown again, it swings on.
    QObject* swing = nullptr;
    // The animation's own class may derive from the one looked for, so the search climbs each
    // child's superclass chain and compares names; once one is found, later children are skipped.
    for (QObject* child : progress->findChildren<QObject*>())
        for (const QMetaObject* type = child->metaObject(); type && !swing; type = type->superClass())
            if (qstrcmp(type->className(), "QQuickAbstractAnimation") == 0)
                swing = child;
    ASSERT_TRUE(swing);
    EXPECT_TRUE(swing->property("running").toBool());
    // The running property is read right after each change, with no wait, so the stop and the
    // restart have to happen within setVisible itself.
    progress->setVisible(false);
    EXPECT_FALSE(swing->property("running").toBool());
    progress->setVisible(true);
    EXPECT_TRUE(swing->property("running").toBool());
    EXPECT_TRUE(test::saveScreenshot(widget.grabFramebuffer(), "reusable-declarative-views"));

    // The effect keeps the material it was made with.
    auto* effect = scene->findChild<QQuickItem*>("effect");
    // The scene was built with material 0, so appliedMaterial must still read 0 after the property
    // is set to 3.
    effect->setProperty("material", 3);
    EXPECT_EQ(effect->property("appliedMaterial").toInt(), 0);
    EXPECT_EQ(scene->findChild<QQuickItem*>("panel")->property("corners").toInt(), 5);
}
