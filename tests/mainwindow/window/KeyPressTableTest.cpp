#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/catalogue/list/ProductsView.h"
#include "app/core/rest/UserSessionManager.h"
#include "app/mainwindow/capture/CaptureHooks.h"
#include "app/mainwindow/capture/HUDBottomView.h"
#include "app/mainwindow/capture/VideoCapture.h"
#include "platform/foundation/ContractNames.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/support/XKeys.h"

#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>

using namespace velmora;
using namespace velmora::test;

namespace {

// One control of the main window, pressed from the keyboard: where it is and what counts its presses.
struct Pressed {
    QQuickWidget* view = nullptr;
    QPointer<QQuickItem> item;
    std::function<int()> count;
    // Puts the control back as it was before the pattern (a recording stopped).
    std::function<void()> reset = [] {};
    // Whether a press counts now: under the page's curtain a look is no more picked by a key than by a
    // click.
    std::function<bool()> takesPresses = [] { return true; };
};

struct ControlCase {
    const char* name;
    bool signedIn;
    std::function<Pressed(MainInterfaceViewController*, StandinFixture&)> find;
    // What Tab reaches from the control, inside it (a look's Details): none to leave Tab out.
    const char* nextOnTab = nullptr;
    // Whether two presses in one millisecond are asked of it: a recording stopped a millisecond after it
    // started leaves the page's recording unfinished, a matter of the recording and not of the keys.
    bool twiceAtOnce = true;
};

enum class Pattern {
    once,
    twiceFiftyMsApart,
    twiceInOneMillisecond,
    thenTabWithin20Ms,
    heldTwoSeconds,
    heldIntoANewAlert
};

const char* patternName(Pattern p) {
    switch (p) {
    case Pattern::once:
        return "once";
    case Pattern::twiceFiftyMsApart:
        return "twice 50 ms apart";
    case Pattern::twiceInOneMillisecond:
        return "twice in one millisecond";
    case Pattern::thenTabWithin20Ms:
        return "then Tab within 20 ms";
    case Pattern::heldTwoSeconds:
        return "held 2 s";
    case Pattern::heldIntoANewAlert:
        return "held into a newly opened alert";
    }
    return "";
}

// One key on one control: Space and Return are walked in one window, each its own row.
struct KeyCase {
    ControlCase control;
    const char* key; // X key name
};

void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.name;
}

// The key events that reach a widget of this process: each once, when the widget gets it (with the
// accessibility bridge on, the bridge holds the display's event and hands a copy on later).
struct KeyWatch : QObject {
    Qt::Key key;
    bool pressed = false;
    bool released = false;
    int repeats = 0;
    // Releases that came while the control took presses: each one a press.
    int pressesTaken = 0;
    std::function<bool()> takesPresses = [] { return true; };
    bool markerReleased = false;
    explicit KeyWatch(Qt::Key k) : key(k) { qApp->installEventFilter(this); }
    ~KeyWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override {
        // A widget passes on what it leaves to its parent: only the delivery to the focus (or to the window
        // that has nothing focused) counts.
        QWidget* target =
            QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        if ((e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) || watched != target)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Shift && e->type() == QEvent::KeyRelease)
            markerReleased = true;
        if (k->key() != key)
            return false;
        if (e->type() == QEvent::KeyPress)
            k->isAutoRepeat() ? ++repeats : (pressed = true, 0);
        else if (!k->isAutoRepeat())
            released = true, pressesTaken += takesPresses() ? 1 : 0;
        return false;
    }
};

// Everything typed into the window before has been handled once a Shift typed after it has come through.
// A sheet over the window (saving a video) takes its keys: it goes first.
bool settle(QWidget* window, KeyWatch& watch) {
    waitFor(
        [] {
            const QWidgetList windows = QApplication::topLevelWidgets();
            return std::none_of(windows.begin(), windows.end(),
                                [](QWidget* w) { return qobject_cast<QDialog*>(w) && w->isVisible(); });
        },
        90000);
    watch.markerReleased = false;
    return typeKeys(QStringLiteral("Shift_L"), window) && waitFor([&] { return watch.markerReleased; });
}

QMessageBox* openAlert() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

Qt::Key qtKey(const QString& xName) {
    return xName == QStringLiteral("space") ? Qt::Key_Space : Qt::Key_Return;
}

QQuickItem* cellOf(QQuickItem* item) {
    for (QQuickItem* p = item; p; p = p->parentItem())
        if (p->property("itemId").isValid() && p->objectName().startsWith(QStringLiteral("productCell")))
            return p;
    for (QQuickItem* p = item; p; p = p->parentItem())
        if (p->property("itemId").isValid())
            return p;
    return nullptr;
}

// The keyboard's ring shows on the item.
bool ringOn(QQuickItem* item) {
    const QList<QQuickItem*> children = item ? item->childItems() : QList<QQuickItem*>();
    return std::any_of(children.begin(), children.end(), [](QQuickItem* child) {
        return child->objectName() == QStringLiteral("keyboardFocusRing") && child->isVisible();
    });
}

std::string keyboardNow() {
    return describe(keyboardOn()) + (QApplication::activeWindow() ? "" : ", no window active");
}

class KeyPressTable : public MainWindowFixture, public ::testing::WithParamInterface<ControlCase> {
protected:
    void TearDown() override {
        CaptureHooks::reset();
        MainWindowFixture::TearDown();
    }
    const decltype(loadThePage()) pageServed = loadThePage();
};

} // namespace

// Space and Return on a control of the main window press it as Qt's own buttons do, at once when the key
// comes up: once per press, two presses 50 ms apart or in one millisecond are two, a press with a Tab 20 ms
// after it counts and the Tab goes on, a key held 2 s is one press, and a key held while an alert opens
// presses neither the control nor the alert. A look under the page's curtain takes no press, as it takes
// no click. What a press did is read where a person sees it: the requests at the
// stand-in, the recording, the look the page is asked to wear, the alert still open. Space and Return are
// walked in one window: each starts from the control at rest, the keyboard put back on it.
TEST_P(KeyPressTable, PressesByQtsRules) {
    const ControlCase& controlCase = GetParam();
    if (controlCase.signedIn)
        signIn();
    CaptureHooks::reset();
    CaptureHooks::shared().microphoneStatus = [] { return QStringLiteral("authorized"); };
    // What a recording says when it ends (this display has no sound to merge) waits for no one here; the
    // alert of the table's own pattern is a real one.
    CaptureHooks::shared().showAlert = [](const QString&) {};
    CaptureHooks::shared().showNotice = [](const QString&) {};
    MainInterfaceViewController* c = open();
    ASSERT_TRUE(loadedCatalogue(c));
    ASSERT_TRUE(firstLookIsOn(c));
    QWidget* window = c->QWidget::window();
    const Pressed control = controlCase.find(c, standin);
    ASSERT_TRUE(control.item) << "no " << controlCase.name;
    // The sheet the last press brought (saving a video) goes by itself, and the window takes taps again once
    // the page wears every look asked of it.
    MainInterfaceView* area = c->mainInterfaceView();
    const auto quiet = [&] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::none_of(windows.begin(), windows.end(),
                            [](QWidget* w) { return qobject_cast<QDialog*>(w) && w->isVisible(); }) &&
               c->sideMenu()->allowsHitTesting() && area->webView && !area->webView->applyingLens() &&
               !area->webView->curtainView() && area->captureBar()->allowsHitTesting();
    };

    // One key's patterns; a row that fails leaves the next its own start.
    const auto pressesOf = [&](const KeyCase& k) {
        KeyWatch watch(qtKey(QString::fromLatin1(k.key)));
        watch.takesPresses = control.takesPresses;
        for (Pattern pattern :
             {Pattern::once, Pattern::twiceFiftyMsApart, Pattern::twiceInOneMillisecond,
              Pattern::thenTabWithin20Ms, Pattern::heldTwoSeconds, Pattern::heldIntoANewAlert}) {
            SCOPED_TRACE(patternName(pattern));
            if (pattern == Pattern::twiceInOneMillisecond && !k.control.twiceAtOnce)
                continue;
            ASSERT_TRUE(waitFor(quiet, 90000));
            ASSERT_TRUE(putKeyboardOn(control.view, control.item));
            ASSERT_TRUE(settle(window, watch));
            watch.pressed = watch.released = false;
            watch.repeats = watch.pressesTaken = 0;
            const int before = control.count();
            const QString key = QString::fromLatin1(k.key);
            int expected = 1;
            bool alertStayed = true;
            switch (pattern) {
            case Pattern::once:
                ASSERT_TRUE(typeKeys(key, window));
                break;
            case Pattern::twiceFiftyMsApart:
                // Two presses are two, unless the first put up the page's curtain before the second came.
                ASSERT_TRUE(typeKeysRepeatedly(key, 2, 0.05, window));
                expected = -1;
                break;
            case Pattern::twiceInOneMillisecond:
                // As a macro tool or a remote desktop types: the display stamps both with one time.
                ASSERT_TRUE(typeKeysRepeatedly(key, 2, 0, window));
                expected = -1;
                break;
            case Pattern::thenTabWithin20Ms:
                ASSERT_TRUE(typeKeysRepeatedly(key + QStringLiteral(",Tab"), 1, 0.02, window));
                break;
            case Pattern::heldTwoSeconds:
                ASSERT_TRUE(holdKeys(key, 2.0, window));
                break;
            case Pattern::heldIntoANewAlert: {
                // The key goes down on the control; an alert opens while it is held; the key comes up in it.
                expected = 0;
                QProcess hold;
                hold.start(QStringLiteral("/usr/bin/python3"),
                           {QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/x_keys.py"), key,
                            QString::number(quintptr(window->winId())), QStringLiteral("2")});
                ASSERT_TRUE(waitFor([&] { return watch.pressed; }));
                QObject context;
                QTimer checks;
                bool markerSent = false;
                bool closedHere = false;
                bool alertDone = false;
                // Once the key is up and a later key has come through, whatever the release pressed has
                // happened: the alert still open is closed here.
                QObject::connect(&checks, &QTimer::timeout, &context, [&] {
                    QMessageBox* box = openAlert();
                    if (!box)
                        return;
                    if (!markerSent && hold.state() == QProcess::NotRunning && watch.released) {
                        markerSent = true;
                        watch.markerReleased = false;
                        typeKeysToTheFocus(QStringLiteral("Shift_L"));
                    } else if (markerSent && watch.markerReleased) {
                        checks.stop();
                        closedHere = true;
                        box->reject();
                    }
                });
                checks.start(20);
                QTimer::singleShot(0, &context, [&] {
                    showAlert(VideoCapture::noMicrophoneText);
                    alertDone = true;
                });
                ASSERT_TRUE(waitFor([&] { return alertDone; }, 60000));
                alertStayed = closedHere;
                hold.waitForFinished(30000);
                break;
            }
            }
            if (expected < 0) {
                // Each release the control came to while it took presses is one; what they brought (the sheet
                // saving a video) goes first.
                EXPECT_TRUE(waitFor([&] { return control.count() - before >= 1; }, 30000));
                ASSERT_TRUE(waitFor(quiet, 90000));
                ASSERT_TRUE(settle(window, watch));
                expected = watch.pressesTaken;
                EXPECT_GE(expected, 1);
            }
            EXPECT_TRUE(waitFor([&] { return control.count() - before >= expected; }, 30000));
            ASSERT_TRUE(settle(window, watch));
            EXPECT_EQ(control.count() - before, expected);
            EXPECT_TRUE(alertStayed) << "the held key closed the alert";
            if (pattern == Pattern::heldTwoSeconds) {
                EXPECT_GT(watch.repeats, 5) << "the display did not repeat the held key";
            }
            control.reset();
            // Whatever the press brought (the page wearing a look, the saving sheet, the alert) has gone: the
            // keyboard is on the control again, and Tab goes on from there (or went on, typed after the
            // press).
            ASSERT_TRUE(waitFor(quiet, 90000));
            const bool tabbed = pattern == Pattern::thenTabWithin20Ms;
            if (tabbed) {
                EXPECT_TRUE(waitFor([&] { return !keyboardIsOn(control.view, control.item); }))
                    << "the Tab after the press left the keyboard on " << keyboardNow();
            } else {
                EXPECT_TRUE(waitFor([&] { return keyboardIsOn(control.view, control.item); }))
                    << "the keyboard is on " << keyboardNow();
            }
            if (k.control.nextOnTab) {
                if (!tabbed) {
                    ASSERT_TRUE(typeKeys(QStringLiteral("Tab"), window));
                }
                EXPECT_TRUE(waitFor([&] {
                    QQuickItem* item = control.view->quickWindow()->activeFocusItem();
                    return QApplication::focusWidget() == control.view && item &&
                           item->objectName() == QLatin1String(k.control.nextOnTab) &&
                           control.item->isAncestorOf(item) && ringOn(item);
                })) << "Tab went to "
                    << keyboardNow();
            }
        }
    };
    for (const char* key : {"space", "Return"}) {
        SCOPED_TRACE(key);
        pressesOf({controlCase, key});
    }
}

namespace {

// The favourite button of the first look: each press likes or unlikes it at the stand-in.
Pressed favourite(MainInterfaceViewController* c, StandinFixture& standin) {
    ProductsView* screen = loadedCatalogue(c);
    QQuickItem* heart = visualItem(screen->quickWidget(), QStringLiteral("favoriteButton"));
    QQuickItem* cell = heart ? cellOf(heart) : nullptr;
    if (!cell)
        return {};
    const qint64 itemId = cell->property("itemId").toLongLong();
    qint64 id = -1;
    for (const StoreProductModel& look : screen->viewModel()->productsArray())
        if (look.id == itemId)
            id = look.product.id;
    return {screen->quickWidget(), heart, [&standin, id] {
                return int(standin.requestsTo(QStringLiteral("/v2/products/%1/like").arg(id)).size() +
                           standin.requestsTo(QStringLiteral("/v2/products/%1/dislike").arg(id)).size());
            }};
}

// Record video, which turns into the stop button: each press starts or stops a recording.
Pressed recordVideo(MainInterfaceViewController* c, StandinFixture&) {
    HUDBottomView* bar = c->mainInterfaceView()->captureBar();
    auto changes = std::make_shared<int>(0);
    QObject::connect(bar, &HUDBottomView::hudStateChanged, bar,
                     [changes, bar, was = bar->hudState()]() mutable {
                         const auto recording = HUDBottomView::HUDState::videoRecording;
                         if ((bar->hudState() == recording) != (was == recording))
                             ++*changes;
                         was = bar->hudState();
                     });
    return {bar->quickWidget(), visualItem(bar->quickWidget(), QStringLiteral("videoButton")),
            [changes] { return *changes; },
            [bar, changes] {
                if (bar->hudState() != HUDBottomView::HUDState::videoRecording)
                    return;
                const int was = *changes;
                bar->videoTap();
                waitFor([&] { return bar->hudState() == HUDBottomView::HUDState::normal; }, 30000);
                *changes = was;
            }};
}

// The card of the second look, the grid's current one as the arrows leave it: each press asks the page to
// wear it.
Pressed lookPick(MainInterfaceViewController* c, StandinFixture&) {
    ProductsView* screen = loadedCatalogue(c);
    QQuickItem* grid = visualItem(screen->quickWidget(), QStringLiteral("productGrid"));
    QQuickItem* delegate = nullptr;
    if (grid) {
        grid->setProperty("currentIndex", 1);
        QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate), Q_ARG(int, 1));
    }
    QQuickItem* card = nullptr;
    for (QQuickItem* child : delegate ? delegate->childItems() : QList<QQuickItem*>())
        if (child->objectName().startsWith(QStringLiteral("productCell")))
            card = child;
    auto picks = std::make_shared<int>(0);
    platform::NotificationCenter::defaultCenter().addObserver(
        contract::notification::prepareToApplyLens, screen,
        [picks](const platform::Notification&) { ++*picks; });
    return {screen->quickWidget(), card, [picks] { return *picks; }, [] {},
            [screen] { return screen->allowsHitTesting(); }};
}

// The first option of the filter panel's first tab, a Qt Quick Controls button: each press marks or unmarks
// it.
Pressed filterOption(MainInterfaceViewController* c, StandinFixture&) {
    ProductsView* screen = loadedCatalogue(c);
    screen->toggleFilters();
    QPointer<ProductFiltersView> filters;
    QQuickItem* option = nullptr;
    waitFor(
        [&] {
            filters = screen->filtersView();
            if (!filters || !filters->isVisible() || filters->options().isEmpty())
                return false;
            option = visualItem(filters->quickWidget(),
                                QStringLiteral("filterOption_") + filters->options().first());
            return option != nullptr;
        },
        30000);
    if (!filters || !option)
        return {};
    auto changes = std::make_shared<int>(0);
    QObject::connect(filters, &ProductFiltersView::selectionChanged, filters, [changes] { ++*changes; });
    return {filters->quickWidget(), option, [changes] { return *changes; }};
}

const ControlCase controls[] = {
    {"Favourite", true, favourite},
    {"FilterOption", true, filterOption},
    {"RecordVideo", true, recordVideo, nullptr, false},
    {"LookPick", true, lookPick, "detailsButton"},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Controls, KeyPressTable, ::testing::ValuesIn(controls),
                         [](const auto& info) { return std::string(info.param.name); });
