#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/catalogue/list/ProductsView.h"
#include "app/mainwindow/capture/CaptureHooks.h"
#include "app/mainwindow/capture/HUDBottomView.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/support/XKeys.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>

using namespace velmora;
using namespace velmora::test;

namespace {

// A control as the accessibility tree lists it: what a keyboard user must be able to reach.
struct Control {
    QString name;
    QString view; // the object name of the widget that holds it
    bool operator==(const Control& other) const { return name == other.name && view == other.view; }
};

QString describe(const QList<Control>& controls) {
    QStringList lines;
    for (const Control& c : controls)
        lines << c.view + ": " + c.name;
    return lines.join(QStringLiteral("\n  "));
}

bool isControlRole(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::ComboBox:
        return true;
    default:
        return false;
    }
}

// A control of a list's or grid's entry other than its current one: the list is one stop, at its current
// entry, and the arrows reach the others.
bool inOtherEntry(QObject* object) {
    for (auto* child = qobject_cast<QQuickItem*>(object); child && child->parentItem();
         child = child->parentItem()) {
        QQuickItem* content = child->parentItem();
        QQuickItem* list = content->parentItem();
        if (list && list->inherits("QQuickItemView") &&
            list->property("contentItem").value<QQuickItem*>() == content) {
            QQuickItem* current = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, current),
                                      Q_ARG(int, list->property("currentIndex").toInt()));
            return child != current;
        }
    }
    return false;
}

// Every showing, enabled control in the accessibility tree below `face`, where it lies inside the widget
// that holds it on screen (the catalogue's grid keeps a row of cells ready below its visible area); the
// camera page's own content is the page's, not the window's.
void controlsBelow(QAccessibleInterface* face, QWidget* holder, QList<Control>& into, int depth = 0) {
    if (!face || !face->isValid() || depth > 60)
        return;
    QObject* object = face->object();
    if (object && (object->inherits("QWebEngineView") || inOtherEntry(object)))
        return;
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        if (!widget->isVisible())
            return;
        holder = widget;
    }
    const QAccessible::State state = face->state();
    if (state.invisible)
        return;
    if (isControlRole(face->role()) && !state.disabled && holder) {
        const QRect area(holder->mapToGlobal(QPoint(0, 0)), holder->size());
        const QRect rect = face->rect();
        if (area.intersects(rect) && (area & rect).width() > 1 && (area & rect).height() > 1)
            into << Control{face->text(QAccessible::Name), holder->objectName()};
    }
    for (int i = 0; i < face->childCount(); ++i)
        controlsBelow(face->child(i), holder, into, depth + 1);
}

QList<Control> controlsOf(QWidget* widget) {
    QList<Control> list;
    controlsBelow(QAccessible::queryAccessibleInterface(widget), nullptr, list);
    return list;
}

bool ringShows(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
        const QString type = QString::fromLatin1(child->metaObject()->className());
        if (child->isVisible() &&
            (child->objectName().contains(QStringLiteral("ring"), Qt::CaseInsensitive) ||
             type.contains(QStringLiteral("FocusRing"))))
            return true;
    }
    return false;
}

// Where the keyboard is: the control that has it, and whether it shows a ring.
struct Stop {
    Control control;
    bool ring = false;
};

Stop keyboardNow() {
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return {{QStringLiteral("(nothing)"), {}}, false};
    // The page draws in a Qt Quick view of the web engine's own, whose items are no controls of ours.
    bool onThePage = false;
    for (QWidget* w = focus; w && !onThePage; w = w->parentWidget())
        onThePage = w->inherits("QWebEngineView");
    auto* view = onThePage ? nullptr : qobject_cast<QQuickWidget*>(focus);
    if (view) {
        QQuickItem* item = view->quickWindow() ? view->quickWindow()->activeFocusItem() : nullptr;
        if (!item || item == view->quickWindow()->contentItem() || item == view->rootObject())
            return {{QStringLiteral("(the view itself)"), view->objectName()}, false};
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
        const QString name = face ? face->text(QAccessible::Name) : QString();
        return {{name.isEmpty() ? "(unnamed " + item->objectName() + ")" : name, view->objectName()},
                ringShows(item)};
    }
    // A widget draws its own focus frame.
    return {{focus->accessibleName().isEmpty() ? focus->objectName() : focus->accessibleName(),
             focus->objectName()},
            true};
}

struct Walk {
    QList<Stop> stops;
    int stays = 0;
    // Stops that were none of the controls the window showed when they had the keyboard.
    QList<Stop> unseen;
};

// Presses the key as the keyboard does, `presses` times, and notes where the keyboard goes each time. Three
// presses that leave it where it was end the walk: the keyboard is caught.
Walk walk(const QString& key, int presses, QWidget* window, QWidget* shows) {
    Walk w;
    Stop last = keyboardNow();
    for (int i = 0; i < presses && w.stays < 3; ++i) {
        typeKeys(key, window);
        const bool moved = waitFor([&] { return !(keyboardNow().control == last.control); }, 10000);
        const Stop now = keyboardNow();
        w.stops << now;
        if (!controlsOf(shows).contains(now.control))
            w.unseen << now;
        if (!moved)
            ++w.stays;
        last = now;
    }
    return w;
}

// Presses the key, at most `presses` times, until the keyboard is on the control of that name; each press
// must move it.
Walk walkTo(const QString& key, const QString& name, int presses, QWidget* window) {
    Walk w;
    Stop last = keyboardNow();
    for (int i = 0; i < presses && w.stays < 3 && last.control.name != name; ++i) {
        typeKeys(key, window);
        const bool moved = waitFor([&] { return !(keyboardNow().control == last.control); }, 10000);
        last = keyboardNow();
        w.stops << last;
        w.stays += moved ? 0 : 1;
    }
    return w;
}

QString describe(const Walk& w) {
    QStringList lines;
    for (const Stop& s : w.stops)
        lines << s.control.view + ": " + s.control.name + (s.ring ? "" : "  [no ring]");
    return lines.join(QStringLiteral("\n  "));
}

class MainWindowTabCycle : public MainWindowFixture {
protected:
    const decltype(loadThePage()) pageServed = loadThePage();
    // The main window with its catalogue and the page's first look, the keyboard on the tab strip as after
    // a click on a tab.
    MainInterfaceViewController* openWithTheKeyboardOnTheStrip() {
        MainInterfaceViewController* c = openLoaded();
        putKeyboardOnTheStrip(c);
        return c;
    }
    MainInterfaceViewController* openLoaded() {
        MainInterfaceViewController* c = open();
        EXPECT_TRUE(loadedCatalogue(c));
        // The page shown, its curtain down: the capture bar is all there.
        MainInterfaceView* area = c->mainInterfaceView();
        EXPECT_TRUE(waitFor(
            [&] {
                return area->webView && area->webView->pageHasLoaded() && !area->webView->curtainView() &&
                       area->captureBar()->allowsHitTesting();
            },
            90000));
        return c;
    }
    static void putKeyboardOnTheStrip(MainInterfaceViewController* c) {
        EXPECT_TRUE(waitFor([&] {
            c->QWidget::window()->activateWindow();
            c->sideMenu()->header()->setFocus(Qt::MouseFocusReason);
            return c->sideMenu()->header()->hasFocus();
        }));
    }
};

} // namespace

// Tab and Shift+Tab from the tab strip go round the main window's controls in the order the screen shows
// them, each press to the next with its ring, and on round again.
TEST_F(MainWindowTabCycle, TabAndShiftTabGoRoundEveryControl) {
    MainInterfaceViewController* c = openWithTheKeyboardOnTheStrip();
    QWidget* window = c->QWidget::window();
    screenshot(c, QStringLiteral("tab-order-from-the-strip"));
    // The main window's controls in the order a person reads them on the screen (the screenshot
    // tab-order-from-the-strip): the side panel's tab strip and avatar, the Lookvault's own tabs, the first
    // look's card, its details and its favourite, the sign-in invitation over the grid; then the share
    // capsule over the camera and the capture bar, its look switch and WEAR IN (the top row where the bar
    // wraps) before its capture buttons.
    const QList<Control> tabOrder = {
        {"COLLECTED", "sideMenuHeader"},
        {"LOOKVAULT\u2122", "sideMenuHeader"},
        {"GALLERY", "sideMenuHeader"},
        {"Sign in", "sideMenuHeader"},
        {"FAVORITES", "productsViewQuick"},
        {"ALL", "productsViewQuick"},
        {"Sunflower Dress, Orrery Lab", "productsViewQuick"},
        {"Details of Sunflower Dress", "productsViewQuick"},
        {"Add Sunflower Dress to favorites", "productsViewQuick"},
        {"LOG IN TO EXPLORE MORE", "productsViewQuick"},
        {"SHARE VELMORA APP WITH FRIENDS", "shareAppButtonQuick"},
        {"VELMORA ME look", "hudBottomViewQuick"},
        {"WEAR IN", "hudBottomViewQuick"},
        {"Timer", "hudBottomViewQuick"},
        {"Record video", "hudBottomViewQuick"},
        {"Take photo", "hudBottomViewQuick"},
    };
    const QList<Control> backwards(tabOrder.rbegin(), tabOrder.rend());
    for (const auto& [key, order] : {std::pair{"Tab", tabOrder}, std::pair{"Shift_L+Tab", backwards}}) {
        SCOPED_TRACE(key);
        putKeyboardOnTheStrip(c);
        // Round once and on to the first stop again, from wherever on the strip the keyboard enters (the tab
        // it was on last).
        const Walk w = walk(QString::fromLatin1(key), int(order.size()) + 1, window, c);
        QList<Control> went;
        for (const Stop& s : w.stops)
            went << s.control;
        const qsizetype entry = w.stops.isEmpty() ? -1 : order.indexOf(w.stops.first().control);
        QList<Control> expected;
        for (qsizetype i = 0; entry >= 0 && i <= order.size(); ++i)
            expected << order[(entry + i) % order.size()];
        EXPECT_EQ(describe(went).toStdString(), describe(expected).toStdString());
        EXPECT_TRUE(std::all_of(w.stops.begin(), w.stops.end(), [](const Stop& s) { return s.ring; }))
            << describe(w).toStdString();
        // Each stop is one of the window's controls, on show when it has the keyboard.
        Walk unseen;
        unseen.stops = w.unseen;
        EXPECT_TRUE(w.unseen.isEmpty()) << "not on show:\n  " << describe(unseen).toStdString();
    }
    const int presses = int(tabOrder.size()) + 2;
    // The ring on the capture bar's look switch, as the screen shows it.
    // As many presses as it takes: what lies between depends on what the window shows at that moment.
    putKeyboardOnTheStrip(c);
    Walk back;
    for (int i = 0; i < presses && keyboardNow().control.name != QStringLiteral("VELMORA ME look"); ++i) {
        const Stop before = keyboardNow();
        typeKeys(QStringLiteral("Shift_L+Tab"), window);
        waitFor([&] { return !(keyboardNow().control == before.control); }, 10000);
        back.stops << keyboardNow();
    }
    ASSERT_TRUE(keyboardNow().control.name == QStringLiteral("VELMORA ME look"))
        << "it went:\n  " << describe(back).toStdString();
    screenshot(c, QStringLiteral("tab-ring-on-the-look-switch"));
}

// With the sign-in panel open, Tab and Shift+Tab stay inside it, reaching its Close and GOOGLE and nothing
// behind it; Space on the look switch behind it does nothing.
TEST_F(MainWindowTabCycle, TheSignInPanelKeepsTheKeyboard) {
    MainInterfaceViewController* c = openWithTheKeyboardOnTheStrip();
    QWidget* window = c->QWidget::window();
    HUDBottomView* bar = c->mainInterfaceView()->captureBar();
    ASSERT_TRUE(menuTakesTaps(c));
    ASSERT_TRUE(tapItem(c->sideMenu()->header(), "segment0"));
    LoginView* panel = c->loginView();
    ASSERT_TRUE(waitFor([&] { return panel->isVisible() && c->sideMenu()->isHidden(); }));
    const QList<Control> inside = controlsOf(panel);
    QStringList names;
    for (const Control& control : inside)
        names << control.name;
    ASSERT_TRUE(names.contains("Close") && names.contains("GOOGLE")) << describe(inside).toStdString();

    const auto inPanel = [&](const Stop& s) {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == panel || panel->isAncestorOf(focus)) && inside.contains(s.control);
    };
    for (const char* key : {"Tab", "Shift_L+Tab"}) {
        SCOPED_TRACE(key);
        Walk w;
        Stop last = keyboardNow();
        for (int i = 0; i < 30 && w.stays < 3; ++i) {
            typeKeys(key, window);
            const bool moved = waitFor([&] { return !(keyboardNow().control == last.control); }, 10000);
            last = keyboardNow();
            Stop seen = last;
            if (!inPanel(seen))
                seen.control.name += QStringLiteral("  [behind the panel]");
            w.stops << seen;
            w.stays += moved ? 0 : 1;
        }
        EXPECT_EQ(w.stays, 0) << describe(w).toStdString();
        for (const Control& control : inside)
            EXPECT_TRUE(std::any_of(w.stops.begin(), w.stops.end(),
                                    [&](const Stop& s) { return s.control == control; }))
                << control.name.toStdString() << " never reached; it went:\n  " << describe(w).toStdString();
        EXPECT_TRUE(std::all_of(w.stops.begin(), w.stops.end(), [](const Stop& s) {
            return !s.control.name.endsWith("[behind the panel]");
        })) << describe(w).toStdString();
        EXPECT_TRUE(std::all_of(w.stops.begin(), w.stops.end(), [](const Stop& s) { return s.ring; }))
            << describe(w).toStdString();
    }
    screenshot(c, QStringLiteral("tab-ring-in-the-sign-in-panel"));

    // The keyboard left on the look switch behind the panel (as a click there leaves it): Space does not
    // toggle it. A Tab after it, once taken, shows the Space was handled before it.
    QQuickItem* lookSwitch = visualItem(bar->quickWidget(), "lookToggle");
    ASSERT_TRUE(lookSwitch);
    const bool lookOn = bar->enableVelmoraLook();
    bar->quickWidget()->setFocus(Qt::MouseFocusReason);
    lookSwitch->forceActiveFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitFor([&] { return lookSwitch->hasActiveFocus(); }));
    typeKeys("space", window);
    typeKeys("Tab", window);
    EXPECT_TRUE(waitFor([&] { return inPanel(keyboardNow()); })) << keyboardNow().control.name.toStdString();
    EXPECT_EQ(bar->enableVelmoraLook(), lookOn) << "Space toggled the look switch behind the panel";
}

// The catalogue's grid is one place in the Tab order, as Qt's item views are. From the window as it opens,
// Tab reaches a look and then, past that look's own two buttons, LOG IN, within 15 presses, each to another
// control with its ring; Shift+Tab goes back into the grid at the same look. Down then takes the ring from
// look to look, two to a row, to the 40th, scrolled into view whole and above the bottom fade.
TEST_F(MainWindowTabCycle, TheGridIsOneTabStopAndTheArrowsGoThroughItsLooks) {
    MainInterfaceViewController* c = openLoaded();
    QWidget* window = c->QWidget::window();
    auto* screen = qobject_cast<ProductsView*>(c->sideMenu()->content());
    ASSERT_TRUE(screen);
    QQuickWidget* view = screen->quickWidget();
    QQuickItem* grid = visualItem(view, QStringLiteral("productGrid"));
    QQuickItem* fade = visualItem(view, QStringLiteral("bottomFade"));
    ASSERT_TRUE(grid && fade);
    ASSERT_TRUE(waitFor([&] { return grid->property("count").toInt() >= 40; }));
    // The card of the grid's look at that place, when the grid has built it.
    const auto card = [&](int index) -> QQuickItem* {
        QQuickItem* delegate = nullptr;
        QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate),
                                  Q_ARG(int, index));
        for (QQuickItem* child : delegate ? delegate->childItems() : QList<QQuickItem*>())
            if (child->objectName().startsWith(QStringLiteral("productCell")))
                return child;
        return nullptr;
    };
    const auto onCard = [&](int index) {
        QQuickItem* it = card(index);
        return it && it == view->quickWindow()->activeFocusItem() && keyboardNow().ring;
    };
    const auto onAnyCard = [&] {
        QQuickItem* it = view->quickWindow()->activeFocusItem();
        return it && it->objectName().startsWith(QStringLiteral("productCell")) && keyboardNow().ring;
    };
    const QString logIn = QStringLiteral("LOG IN TO EXPLORE MORE");

    Walk w;
    Stop last = keyboardNow();
    int presses = 0;
    bool sawALook = false;
    for (; presses < 15 && w.stays < 3 && !(sawALook && last.control.name == logIn); ++presses) {
        typeKeys(QStringLiteral("Tab"), window);
        const bool moved = waitFor([&] { return !(keyboardNow().control == last.control); }, 10000);
        last = keyboardNow();
        sawALook = sawALook || onAnyCard();
        w.stops << last;
        w.stays += moved ? 0 : 1;
    }
    EXPECT_TRUE(sawALook) << "no look reached; it went:\n  " << describe(w).toStdString();
    ASSERT_EQ(keyboardNow().control.name, logIn) << "it went:\n  " << describe(w).toStdString();
    EXPECT_EQ(w.stays, 0) << describe(w).toStdString();
    EXPECT_TRUE(std::all_of(w.stops.begin(), w.stops.end(), [](const Stop& s) { return s.ring; }))
        << describe(w).toStdString();
    // One look's controls only: its card, its details and its favourite.
    EXPECT_EQ(
        std::count_if(w.stops.begin(), w.stops.end(),
                      [](const Stop& s) { return s.control.name.startsWith(QStringLiteral("Details of")); }),
        1)
        << describe(w).toStdString();

    // Back into the grid at the same look, its card first on the way back.
    ASSERT_TRUE(card(0));
    const QString firstLook = QAccessible::queryAccessibleInterface(card(0))->text(QAccessible::Name);
    const Walk back = walkTo(QStringLiteral("Shift_L+Tab"), firstLook, 3, window);
    ASSERT_TRUE(onCard(0)) << describe(back).toStdString();

    // Down through the looks, two to a row, to the 40th: each press to another look.
    for (int row = 1; row < 20; ++row) {
        typeKeys(QStringLiteral("Down"), window);
        ASSERT_TRUE(waitFor([&] { return onCard(2 * row); }))
            << "at row " << row << ": " << keyboardNow().control.name.toStdString();
    }
    typeKeys(QStringLiteral("Right"), window);
    ASSERT_TRUE(waitFor([&] { return onCard(39); })) << keyboardNow().control.name.toStdString();
    EXPECT_EQ(grid->property("currentIndex").toInt(), 39);

    // The card and its ring lie whole inside the grid's view, above the fade, inside the window.
    const QRectF gridInView = grid->mapRectToScene(grid->boundingRect());
    const qreal fadeTop = fade->mapRectToScene(fade->boundingRect()).top();
    const QRectF clear(gridInView.topLeft(),
                       QPointF(gridInView.right(), std::min(gridInView.bottom(), fadeTop)));
    const auto shows = [&](int index) {
        const QRectF rect = card(index)->mapRectToScene(card(index)->boundingRect()).adjusted(-1, -1, 1, 1);
        const QRect inWindow(view->mapTo(window, rect.topLeft().toPoint()), rect.size().toSize());
        return ::testing::AssertionResult(clear.contains(rect) && window->rect().contains(inWindow))
               << "the card " << ::testing::PrintToString(rect.toRect())
               << " out of the clear part of the grid " << ::testing::PrintToString(clear.toRect())
               << " or the window";
    };
    EXPECT_TRUE(shows(39));
    screenshot(c, QStringLiteral("tab-ring-on-the-fortieth-look"));

    // Up takes the ring to the look above, on show as well; Tab from there leaves the grid.
    typeKeys(QStringLiteral("Up"), window);
    EXPECT_TRUE(waitFor([&] { return onCard(37); })) << keyboardNow().control.name.toStdString();
    EXPECT_TRUE(shows(37));
    const Walk out = walkTo(QStringLiteral("Tab"), logIn, 3, window);
    EXPECT_EQ(keyboardNow().control.name, logIn) << describe(out).toStdString();
}

// The sign-in panel opened from the avatar by the keyboard takes the keyboard on its first control, with
// its ring; Escape closes it and gives the keyboard back to the avatar.
TEST_F(MainWindowTabCycle, TheSignInPanelTakesTheKeyboardAndEscapeGivesItBackToTheAvatar) {
    MainInterfaceViewController* c = openWithTheKeyboardOnTheStrip();
    QWidget* window = c->QWidget::window();
    const QString avatar = QStringLiteral("Sign in");
    const Walk to = walkTo(QStringLiteral("Shift_L+Tab"), avatar, 300, window);
    ASSERT_EQ(keyboardNow().control.name, avatar) << describe(to).toStdString();

    LoginView* panel = c->loginView();
    typeKeys(QStringLiteral("Return"), window);
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }));
    const auto inPanel = [&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == panel || panel->isAncestorOf(focus)) &&
               controlsOf(panel).contains(keyboardNow().control) && keyboardNow().ring;
    };
    EXPECT_TRUE(waitFor(inPanel)) << "the keyboard is on " << keyboardNow().control.view.toStdString() << ": "
                                  << keyboardNow().control.name.toStdString();
    ASSERT_TRUE(waitFor([&] { return c->sideMenu()->isHidden(); }));
    screenshot(c, QStringLiteral("sign-in-panel-opened-by-the-keyboard"));

    typeKeys(QStringLiteral("Escape"), window);
    ASSERT_TRUE(waitFor([&] { return !panel->isVisible(); }));
    EXPECT_TRUE(waitFor([&] { return keyboardNow().control.name == avatar && keyboardNow().ring; }))
        << "the keyboard is on " << keyboardNow().control.view.toStdString() << ": "
        << keyboardNow().control.name.toStdString();
}

// Space held down for two seconds on Record video, the display repeating it, starts one recording and
// stops none; the next press stops it.
TEST_F(MainWindowTabCycle, HoldingSpaceOnRecordVideoStartsOneRecording) {
    signIn();
    CaptureHooks::reset();
    CaptureHooks::shared().microphoneStatus = [] { return QStringLiteral("authorized"); };
    MainInterfaceViewController* c = openWithTheKeyboardOnTheStrip();
    ASSERT_TRUE(firstLookIsOn(c));
    QWidget* window = c->QWidget::window();
    HUDBottomView* bar = c->mainInterfaceView()->captureBar();
    const QString record = QStringLiteral("Record video");
    const Walk to = walkTo(QStringLiteral("Shift_L+Tab"), record, 60, window);
    ASSERT_EQ(keyboardNow().control.name, record) << describe(to).toStdString();

    int starts = 0;
    const auto counting = QObject::connect(bar, &HUDBottomView::hudStateChanged, [&] {
        starts += bar->hudState() == HUDBottomView::HUDState::videoRecording;
    });
    struct SpaceWatch : QObject {
        int repeats = 0;
        bool released = false;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
                auto* key = static_cast<QKeyEvent*>(e);
                if (key->key() == Qt::Key_Space && key->isAutoRepeat() && e->type() == QEvent::KeyPress)
                    ++repeats;
                released = released || (key->key() == Qt::Key_Space && !key->isAutoRepeat() &&
                                        e->type() == QEvent::KeyRelease);
            }
            return false;
        }
    } watch;
    window->windowHandle()->installEventFilter(&watch);
    ASSERT_TRUE(holdKeys(QStringLiteral("space"), 2.0, window));
    EXPECT_TRUE(waitFor([&] { return watch.released; }));
    window->windowHandle()->removeEventFilter(&watch);
    // The display did repeat the key, or this shows nothing.
    EXPECT_GT(watch.repeats, 5);
    // The press is the key's last release, which the button takes a moment after the display sends it.
    EXPECT_TRUE(waitFor([&] { return starts > 0; }));
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(bar->hudState(), HUDBottomView::HUDState::videoRecording);
    QObject::disconnect(counting);

    typeKeys(QStringLiteral("space"), window);
    EXPECT_TRUE(waitFor([&] { return bar->hudState() == HUDBottomView::HUDState::normal; }, 30000));
    CaptureHooks::reset();
}
