#include "WebCameraFixture.h"

#include <QWheelEvent>

namespace velmora::test {
namespace {

// A window that counts the wheel events reaching it.
class WheelCounter : public QWidget {
public:
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent* e) override {
        ++wheels;
        e->accept();
    }
};

TEST_F(WebCameraTest, ThePageIsZoomedToItsReferenceWidthAndNeverScrolls) {
    auto* counter = new WheelCounter;
    window = counter;
    window->resize(1000, 600);
    window->show();
    makeView(QSize(1000, 600));
    ASSERT_TRUE(waitFor([&] { return view->pageHasLoaded(); }, pageTimeoutMs));
    EXPECT_DOUBLE_EQ(view->pageView()->zoomFactor(), 1000.0 / 1280.0);
    EXPECT_EQ(view->snapshotConfiguration().snapshotWidth, 1280);
    EXPECT_EQ(view->snapshotConfiguration().rect, QRect(0, 0, 1000, 600));

    // The page is taller than the view; a wheel over it moves nothing and reaches the window.
    // The engine draws into a child widget of its own; that is where the wheel arrives.
    QWidget* target = nullptr;
    for (QWidget* child : view->pageView()->findChildren<QWidget*>())
        if (child->inherits("QQuickWidget"))
            target = child;
    ASSERT_NE(target, nullptr);
    const QPointF centre(500, 300);
    QWheelEvent wheel(centre, target->mapToGlobal(centre), QPoint(), QPoint(0, -480), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &wheel);
    EXPECT_EQ(counter->wheels, 1);
    EXPECT_EQ(js("window.scrollY").toInt(), 0);

    view->resize(std::nullopt);
    EXPECT_EQ(view->pageView()->geometry(), QRect());
    EXPECT_EQ(view->snapshotConfiguration().rect, QRect());
    view->resize(QRect(0, 0, 640, 360));
    EXPECT_EQ(view->pageView()->geometry(), QRect(0, 0, 640, 360));
}

TEST_F(WebCameraTest, TheWebViewComesBackFromTheMiniCameraWindow) {
    startAndWaitForPage();
    int closed = 0;
    NoScrollWebView* handedOver = nullptr;
    auto& h = WebCameraHooks::shared();
    h.closeMiniCamWindow = [&] { ++closed; };
    h.takeSessionWebView = [&] { return std::exchange(handedOver, nullptr); };

    // Nothing was handed over: the mini window is closed, the view keeps its web view.
    QPointer<NoScrollWebView> own = view->pageView();
    view->reattachWebView();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(view->pageView(), own);

    // The main window went away: the web view lived in another window meanwhile.
    QWidget mini;
    mini.resize(1, 1);
    own->setParent(&mini);
    own->move(40, 40);
    mini.show();
    handedOver = own;
    view->reattachWebView();
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(view->pageView(), own);
    EXPECT_EQ(own->parentWidget(), view);
    EXPECT_EQ(own->pos(), QPoint(0, 0));
    // The page kept running: it still answers.
    EXPECT_EQ(js("1 + 1").toInt(), 2);
}

} // namespace
} // namespace velmora::test
