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

// Where the keyboard is: the widget that has it and the item inside.
struct Keyboard {
    QWidget* widget = nullptr;
    QQuickItem* item = nullptr;
    bool operator==(const Keyboard& other) const { return widget == other.widget && item == other.item; }
};

Keyboard keyboardNow() {
    QWidget* focus = QApplication::focusWidget();
    auto* view = qobject_cast<QQuickWidget*>(focus);
    return {focus, view && view->quickWindow() ? view->quickWindow()->activeFocusItem() : nullptr};
}

std::string describe(const Keyboard& k) {
    return (QString(k.widget ? k.widget->objectName() : QStringLiteral("(no widget)")) + " / " +
            (k.item ? k.item->objectName() + " " + k.item->metaObject()->className()
                    : QStringLiteral("(no item)")))
        .toStdString();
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
    const auto putKeyboardOn = [&] {
        return waitFor([&] {
            window->activateWindow();
            view->setFocus(Qt::TabFocusReason);
            item->forceActiveFocus(Qt::TabFocusReason);
            return item->hasActiveFocus() && QApplication::focusWidget() == view && window->isActiveWindow();
        });
    };
    const Keyboard on{view, item};

    // Where Tab goes from the control without a curtain.
    ASSERT_TRUE(putKeyboardOn());
    ASSERT_TRUE(typeKeys(QStringLiteral("Tab"), window));
    ASSERT_TRUE(waitFor([&] { return !(keyboardNow() == on); })) << "Tab stayed on " << k.name;
    const Keyboard next = keyboardNow();
    ASSERT_TRUE(putKeyboardOn());

    curtain(true);
    ASSERT_TRUE(waitFor([&] {
        return !c->sideMenu()->allowsHitTesting() &&
               !c->mainInterfaceView()->captureBar()->allowsHitTesting();
    }));
    EXPECT_TRUE(keyboardNow() == on) << "under the curtain the keyboard is on " << describe(keyboardNow());
    if (k.clickDidSomething) {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view, Qt::LeftButton, {}, centre.toPoint());
        // A click would have landed by the time a later event is through.
        QCoreApplication::processEvents();
        EXPECT_FALSE(k.clickDidSomething(c, posted)) << "a click under the curtain pressed " << k.name;
    }
    curtain(false);
    ASSERT_TRUE(waitFor([&] { return takeTheMouse(c); }));
    EXPECT_TRUE(keyboardNow() == on) << "after the curtain the keyboard is on " << describe(keyboardNow());

    ASSERT_TRUE(typeKeys(QStringLiteral("Tab"), window));
    EXPECT_TRUE(waitFor([&] { return keyboardNow() == next; }))
        << "Tab went to " << describe(keyboardNow()) << ", not to " << describe(next);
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
