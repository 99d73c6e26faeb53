#include "app/mainwindow/capture/HUDBottomView.h"
#include "platform/foundation/ContractNames.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/support/XKeys.h"

#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>

using namespace velmora;
using namespace velmora::test;

namespace {

// A control that holds the keyboard while the page puts on a look: the view it is in and its name there.
struct HeldControl {
    const char* name;
    std::function<QQuickWidget*(MainInterfaceViewController*)> view;
    const char* item;
    // A click on it under the curtain, and whether that click did anything (none: not clicked).
    std::function<bool(MainInterfaceViewController*, const QStringList& posted)> clickDidSomething;
};

void PrintTo(const HeldControl& c, std::ostream* os) {
    *os << c.name;
}

QQuickWidget* sideMenuHeader(MainInterfaceViewController* c) {
    return c->sideMenu()->header();
}

QQuickWidget* captureBar(MainInterfaceViewController* c) {
    return c->mainInterfaceView()->captureBar()->quickWidget();
}

// Whether the side menu and the capture bar take the mouse.
bool takeTheMouse(MainInterfaceViewController* c) {
    return c->sideMenu()->allowsHitTesting() && c->mainInterfaceView()->captureBar()->allowsHitTesting();
}

void curtain(bool up) {
    platform::NotificationCenter::defaultCenter().post(contract::notification::viewHitTestingStateUpdate,
                                                       std::any(!up));
}

class CurtainKeepsTheKeyboard : public MainWindowFixture, public ::testing::WithParamInterface<HeldControl> {
protected:
    const decltype(loadThePage()) pageServed = loadThePage();
};

} // namespace

// While the page puts on a look its curtain holds the mouse and nothing else: the control the keyboard is on
// keeps it through the curtain and after it, and Tab goes on from it as it did before; a click under the
// curtain does nothing.
TEST_P(CurtainKeepsTheKeyboard, TheKeyboardStaysOnItsControl) {
    const HeldControl k = GetParam();
    MainInterfaceViewController* c = open();
    ASSERT_TRUE(loadedCatalogue(c));
    ASSERT_TRUE(firstLookIsOn(c));
    QWidget* window = c->QWidget::window();
    QQuickWidget* view = k.view(c);
    QQuickItem* item = visualItem(view, QString::fromLatin1(k.item));
    ASSERT_TRUE(item) << "no " << k.item;
    const KeyboardOn on{view, item};

    // Where Tab goes from the control without a curtain.
    ASSERT_TRUE(putKeyboardOn(view, item));
    ASSERT_TRUE(typeKeys(QStringLiteral("Tab"), window));
    ASSERT_TRUE(waitFor([&] { return !(keyboardOn() == on); })) << "Tab stayed on " << k.name;
    const KeyboardOn next = keyboardOn();
    ASSERT_TRUE(putKeyboardOn(view, item));

    curtain(true);
    ASSERT_TRUE(waitFor([&] {
        return !c->sideMenu()->allowsHitTesting() &&
               !c->mainInterfaceView()->captureBar()->allowsHitTesting();
    }));
    EXPECT_TRUE(keyboardOn() == on) << "under the curtain the keyboard is on " << describe(keyboardOn());
    if (k.clickDidSomething) {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view, Qt::LeftButton, {}, centre.toPoint());
        // A click would have landed by the time a later event is through.
        QCoreApplication::processEvents();
        EXPECT_FALSE(k.clickDidSomething(c, posted)) << "a click under the curtain pressed " << k.name;
    }
    curtain(false);
    ASSERT_TRUE(waitFor([&] { return takeTheMouse(c); }));
    EXPECT_TRUE(keyboardOn() == on) << "after the curtain the keyboard is on " << describe(keyboardOn());

    ASSERT_TRUE(typeKeys(QStringLiteral("Tab"), window));
    EXPECT_TRUE(waitFor([&] { return keyboardOn() == next; }))
        << "Tab went to " << describe(keyboardOn()) << ", not to " << describe(next);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, CurtainKeepsTheKeyboard,
    ::testing::Values(HeldControl{"Avatar", sideMenuHeader, "avatarButton", nullptr},
                      HeldControl{"Tab", sideMenuHeader, "segment1", nullptr},
                      HeldControl{"LookSwitch", captureBar, "lookToggle", nullptr},
                      // Not signed in, the timer asks for a sign-in; open, it shows its menu.
                      HeldControl{"Timer", captureBar, "timerButton",
                                  [](MainInterfaceViewController* c, const QStringList& posted) {
                                      return c->mainInterfaceView()->captureBar()->showTimer() ||
                                             posted.contains(QStringLiteral("addLoginViewtNotification"));
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });
