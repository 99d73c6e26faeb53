#include "app/account/LoginView.h"
#include "app/catalogue/list/ProductsView.h"
#include "app/mainwindow/capture/HUDBottomView.h"
#include "app/webcamera/NoScrollWebView.h"
#include "platform/foundation/ContractNames.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/support/AccessibilityProbe.h"
#include "tests/support/XKeys.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QWebEnginePage>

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

namespace {

// A control the curtain covers, and what a press on it does where a person sees it.
struct PressedControl {
    const char* name;
    std::function<QQuickWidget*(MainInterfaceViewController*)> view;
    std::function<QQuickItem*(QQuickWidget*)> find;
    const char* role; // as a screen reader lists it
    // A number that changes with each press that counts: looks asked for, sign-ins asked for, the switch.
    std::function<int(MainInterfaceViewController*, const QStringList& posted)> done;
};

void PrintTo(const PressedControl& c, std::ostream* os) {
    *os << c.name;
}

std::function<QQuickItem*(QQuickWidget*)> named(const char* item) {
    return [item](QQuickWidget* view) { return visualItem(view, QString::fromLatin1(item)); };
}

QQuickWidget* catalogue(MainInterfaceViewController* c) {
    ProductsView* screen = loadedCatalogue(c);
    return screen ? screen->quickWidget() : nullptr;
}

// The card of the grid's look at that place.
QQuickItem* lookAt(QQuickWidget* view, int index) {
    QQuickItem* grid = visualItem(view, QStringLiteral("productGrid"));
    QQuickItem* delegate = nullptr;
    if (grid)
        QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate),
                                  Q_ARG(int, index));
    for (QQuickItem* child : delegate ? delegate->childItems() : QList<QQuickItem*>())
        if (child->objectName().startsWith(QStringLiteral("productCell")))
            return child;
    return nullptr;
}

int asksForSignIn(MainInterfaceViewController* c, const QStringList& posted) {
    return int(posted.count(QStringLiteral("addLoginViewtNotification"))) +
           (c->loginView() && c->loginView()->isVisible() ? 1 : 0);
}

// Releases of Return that reached the widget with the keyboard, the bridge's copies included.
struct ReleaseWatch : QObject {
    int releases = 0;
    ReleaseWatch() { qApp->installEventFilter(this); }
    ~ReleaseWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::KeyRelease && watched == QApplication::focusWidget()) {
            auto* key = static_cast<QKeyEvent*>(e);
            releases += key->key() == Qt::Key_Return && !key->isAutoRepeat();
        }
        return false;
    }
};

// The screen reader's press: over the accessibility bus where it is on, else the same action asked of the
// control's accessible object, as the bridge does for the bus.
bool screenReaderPress(QQuickItem* item, const char* role) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    if (!face)
        return false;
    if (AccessibilityProbe::enabled())
        return AccessibilityProbe::press(role, face->text(QAccessible::Name).toStdString());
    QAccessibleActionInterface* actions = face->actionInterface();
    if (!actions)
        return false;
    const QStringList names = actions->actionNames();
    const QString action = names.contains(QAccessibleActionInterface::pressAction())
                               ? QAccessibleActionInterface::pressAction()
                               : QAccessibleActionInterface::toggleAction();
    if (!names.contains(action))
        return false;
    actions->doAction(action);
    return true;
}

// Runs a script in the camera page; its answer.
QVariant inPage(WebView* camera, const QString& script) {
    std::optional<QVariant> answer;
    camera->pageView()->page()->runJavaScript(script, [&answer](const QVariant& v) { answer = v; });
    waitFor([&] { return answer.has_value(); });
    return answer.value_or(QVariant());
}

// The page takes the next look asked of it and holds it, without putting it on or answering, until it is
// let go: the curtain stays up as long as a slow page keeps it (up to its own time limit).
const QString holdTheNextLook =
    QStringLiteral("window.heldLook = null;"
                   "window.holdLook = function(e) { e.stopImmediatePropagation(); window.heldLook = e; };"
                   "['changeLens', 'changeLensForSonoma'].forEach(function(n) {"
                   "  window.addEventListener(n, window.holdLook, true); });"
                   "true");
const QString letTheLookGo = QStringLiteral(
    "['changeLens', 'changeLensForSonoma'].forEach(function(n) {"
    "  window.removeEventListener(n, window.holdLook, true); });"
    "if (window.heldLook)"
    "  window.dispatchEvent(new CustomEvent(window.heldLook.type, { detail: window.heldLook.detail }));"
    "true");

class UnderTheCurtain : public MainWindowFixture, public ::testing::WithParamInterface<PressedControl> {
protected:
    const decltype(loadThePage()) pageServed = loadThePage();
};

} // namespace

// While the page puts on a look a key picked, a key, a click and a screen reader's press on a control the
// curtain covers do the same: nothing, the keyboard staying on the control and the look switch showing what
// the bar has. Once the page wears the look and the curtain is gone, the key presses it again.
TEST_P(UnderTheCurtain, AKeyAClickAndAScreenReaderPressNothing) {
    const PressedControl k = GetParam();
    MainInterfaceViewController* c = open();
    ProductsView* screen = loadedCatalogue(c);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(firstLookIsOn(c));
    ASSERT_TRUE(waitFor([&] { return takeTheMouse(c); }, 90000));
    QWidget* window = c->QWidget::window();
    WebView* camera = c->mainInterfaceView()->webView;
    QQuickWidget* view = k.view(c);
    ASSERT_TRUE(view);
    QPointer<QQuickItem> item = k.find(view);
    ASSERT_TRUE(item) << "no " << k.name;
    QQuickItem* lookSwitch = visualItem(captureBar(c), QStringLiteral("lookToggle"));
    ASSERT_TRUE(lookSwitch);
    HUDBottomView* bar = c->mainInterfaceView()->captureBar();
    platform::NotificationCenter::defaultCenter().addObserver(
        contract::notification::prepareToApplyLens, view,
        [this](const platform::Notification& n) { posted << n.name; });

    // A key picks the third look; the page holds it (and every look after it), its curtain up.
    ASSERT_TRUE(inPage(camera, holdTheNextLook).toBool());
    QPointer<QQuickItem> third = lookAt(screen->quickWidget(), 2);
    ASSERT_TRUE(third);
    ASSERT_TRUE(putKeyboardOn(screen->quickWidget(), third));
    ASSERT_TRUE(typeKeys(QStringLiteral("Return"), window));
    ASSERT_TRUE(waitFor([&] { return camera->puttingOnLook() && camera->curtainView() && !takeTheMouse(c); }))
        << "the key on a look did not put the curtain up";
    ASSERT_TRUE(waitFor([&] { return inPage(camera, QStringLiteral("window.heldLook !== null")).toBool(); }));

    // A press is judged only if the curtain was still up after it: on a loaded machine the curtain's own
    // time limit may lift it first, and the press is made again under the next look's curtain.
    const auto pressesNothing = [&](const char* way, const std::function<bool()>& press) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!camera->puttingOnLook()) {
                screen->applyProduct(
                    lookAt(screen->quickWidget(), 2 + attempt % 2)->property("itemId").toLongLong());
                if (!waitFor([&] { return camera->puttingOnLook() && !takeTheMouse(c); }))
                    return ::testing::AssertionFailure() << "no curtain for a " << way;
            }
            if (!putKeyboardOn(view, item))
                return ::testing::AssertionFailure() << "the keyboard did not reach " << k.name;
            const int before = k.done(c, posted);
            if (!press())
                return ::testing::AssertionFailure() << "no " << way << " on " << k.name;
            QCoreApplication::processEvents();
            if (!camera->puttingOnLook())
                continue;
            if (k.done(c, posted) != before)
                return ::testing::AssertionFailure()
                       << "a " << way << " under the curtain pressed " << k.name;
            if (!keyboardIsOn(view, item))
                return ::testing::AssertionFailure()
                       << "after a " << way << " under the curtain the keyboard is on "
                       << describe(keyboardOn());
            if (lookSwitch->property("checked").toBool() != bar->enableVelmoraLook())
                return ::testing::AssertionFailure()
                       << "after a " << way << " the look switch shows a state the bar refused";
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the curtain never stayed up through a " << way;
    };
    EXPECT_TRUE(pressesNothing("key", [&] {
        ReleaseWatch watch;
        return typeKeys(QStringLiteral("Return"), window) && waitFor([&] { return watch.releases > 0; });
    }));
    EXPECT_TRUE(pressesNothing("click", [&] {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view, Qt::LeftButton, {}, centre.toPoint());
        return true;
    }));
    EXPECT_TRUE(pressesNothing("screen reader's press", [&] { return screenReaderPress(item, k.role); }));

    const int before = k.done(c, posted);
    ASSERT_TRUE(inPage(camera, letTheLookGo).toBool());
    ASSERT_TRUE(waitFor([&] { return !camera->puttingOnLook() && takeTheMouse(c); }, 60000));
    ASSERT_TRUE(putKeyboardOn(view, item));
    ASSERT_TRUE(typeKeys(QStringLiteral("Return"), window));
    EXPECT_TRUE(waitFor([&] { return k.done(c, posted) != before; }))
        << "after the curtain a key did not press " << k.name;
    EXPECT_EQ(lookSwitch->property("checked").toBool(), bar->enableVelmoraLook());
}

INSTANTIATE_TEST_SUITE_P(
    Controls, UnderTheCurtain,
    ::testing::Values(
        PressedControl{"Look", catalogue, [](QQuickWidget* view) { return lookAt(view, 1); }, "push button",
                       [](MainInterfaceViewController*, const QStringList& posted) {
                           return int(
                               posted.count(QString::fromLatin1(contract::notification::prepareToApplyLens)));
                       }},
        PressedControl{"Avatar", sideMenuHeader, named("avatarButton"), "push button", asksForSignIn},
        // Not signed in, the collectibles tab asks for a sign-in.
        PressedControl{"Tab", sideMenuHeader, named("segment0"), "page tab", asksForSignIn},
        PressedControl{"LookSwitch", captureBar, named("lookToggle"), "check box",
                       [](MainInterfaceViewController* c, const QStringList&) {
                           return int(c->mainInterfaceView()->captureBar()->enableVelmoraLook());
                       }},
        PressedControl{"Timer", captureBar, named("timerButton"), "push button", asksForSignIn}),
    [](const auto& info) { return std::string(info.param.name); });
