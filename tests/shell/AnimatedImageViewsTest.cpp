/*
 * Checks animated images at two levels: declarative items built from inline markup in a
 * QQuickWidget, and the shared QLabel whose QMovie shows the loading animation. Both cases wait on
 * live state, since loading and frame changes happen as the event loop runs. The first case also
 * routes Qt's log output into a list, so that the text reported for a missing picture can be
 * checked next to the item's status. The second follows the shared view through its ownership by a
 * parent widget.
 */
#include "app/core/rest/UserSessionManager.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/Wait.h"

#include <QLabel>
#include <QMovie>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace velmora;

namespace {
// At namespace scope because a Qt message handler is a plain function pointer and can capture
// nothing.
QStringList messages;
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    messages << text;
}
} // namespace

// The two declarative animated-image views play the application's animation, and a missing resource says
// so and stays empty.
TEST(AnimatedImageViews, PlayTheResourceOrSayItIsMissing) {
    QQuickWidget widget;
    widget.resize(400, 200);
    QQmlComponent component(widget.engine());
    component.setData(
        "import QtQuick\nItem { width: 400; height: 200\n"
        "  GifImage { objectName: 'named'; x: 0; width: 120; height: 120; name: 'Lookloading' }\n"
        "  GifImage { objectName: 'missing'; x: 130; width: 120; height: 120; name: 'NoSuchPicture' }\n"
        "  GifImage2 { objectName: 'given'; x: 250; gifImage: 'qrc:/app/Lookloading.gif' } }",
        QUrl("qrc:/qml/AnimatedImageViewsTest.qml"));
    messages.clear();
    // Installed before the scene is created, so a message logged during creation is caught too.
    // Until the old handler is put back, messages go only to the list.
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    QObject* scene = component.create();
    ASSERT_TRUE(scene);
    widget.setContent(QUrl("qrc:/qml/AnimatedImageViewsTest.qml"), &component, scene);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));

    auto* named = scene->findChild<QQuickItem*>("named");
    // The animated item sits inside the GifImage2 element, as its first child. With no children,
    // value(0) gives null, which the assertion below catches.
    auto* given = scene->findChild<QQuickItem*>("given")->childItems().value(0);
    auto* missing = scene->findChild<QQuickItem*>("missing");
    ASSERT_TRUE(named && given && missing);
    for (QQuickItem* view : {named, given}) {
        EXPECT_TRUE(test::waitFor([&] { return view->property("status").toInt() == 1; })); // Ready
        EXPECT_GT(view->property("frameCount").toInt(), 1);
        EXPECT_TRUE(view->property("playing").toBool());
        // It moves: the frame shown changes by itself.
        const int first = view->property("currentFrame").toInt();
        EXPECT_TRUE(test::waitFor([&] { return view->property("currentFrame").toInt() != first; }));
        // Hidden, it stops: a playing animation makes its window draw every frame, shown or not.
        view->setVisible(false);
        EXPECT_FALSE(view->property("playing").toBool());
        view->setVisible(true);
        EXPECT_TRUE(view->property("playing").toBool());
    }
    // The markup gives this element no width, so 150 comes from the component itself.
    EXPECT_EQ(given->width(), 150);
    // Waiting for the error status before restoring the handler keeps a message logged during
    // loading in the list.
    EXPECT_TRUE(test::waitFor([&] { return missing->property("status").toInt() == 3; })); // Error
    qInstallMessageHandler(previous);
    EXPECT_FALSE(messages.filter("Cannot get image NoSuchPicture").isEmpty())
        << messages.join('\n').toStdString();
    EXPECT_TRUE(test::saveScreenshot(widget.grabFramebuffer(), "animated-image-views"));
}

// The shared loading view plays the application's animation, scaled down to the frame it is given; a
// holder that goes takes it along, and the next use makes it again.
TEST(AnimatedImageViews, TheGlobalLoadingViewPlaysTheLoadingAnimation) {
    QPointer<QWidget> view = globalLoadingImageView();
    ASSERT_TRUE(view);
    EXPECT_EQ(globalLoadingImageView(), view.data());
    auto* label = qobject_cast<QLabel*>(view.data());
    ASSERT_TRUE(label && label->movie());
    QMovie* movie = label->movie();
    EXPECT_EQ(movie->fileName(), ":/app/Lookloading.gif");
    EXPECT_TRUE(movie->isValid());
    EXPECT_GT(movie->frameCount(), 1);
    EXPECT_EQ(movie->state(), QMovie::Running);
    EXPECT_FALSE(view->accessibleName().isEmpty());

    auto* holder = new QWidget;
    holder->resize(300, 300);
    // Reparenting hands ownership to the holder: deleting it deletes the view, and the QPointer
    // then reads null.
    view->setParent(holder);
    view->setGeometry(0, 0, 150, 150);
    holder->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(holder));
    // The bound is on the movie's own pixmap, so it shows that the frames are scaled, not just
    // clipped by the label.
    EXPECT_LE(movie->currentPixmap().width(), 150);
    EXPECT_LE(movie->currentPixmap().height(), 150);
    const int frame = movie->currentFrameNumber();
    EXPECT_TRUE(test::waitFor([&] { return movie->currentFrameNumber() != frame; }));

    delete holder;
    EXPECT_FALSE(view);
    EXPECT_TRUE(globalLoadingImageView());
}
