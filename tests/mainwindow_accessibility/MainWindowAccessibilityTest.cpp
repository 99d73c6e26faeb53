#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/catalogue/list/ProductsView.h"
#include "app/gallery/GalleryFullScreenView.h"
#include "app/gallery/GalleryView.h"
#include "app/mainwindow/capture/SmallProgressViewController.h"
#include "app/setup/guides/PlatformWindowController.h"
#include "tests/gallery/GalleryFiles.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/support/AccessibilityProbe.h"
#include "tests/support/XKeys.h"

#include <QMessageBox>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>
#include <gmock/gmock.h>
#include <set>

using namespace velmora;
using namespace velmora::test;

namespace {

// What a screen reader finds in the main window: every control and text named.
class MainWindowAccessibility : public MainWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(AccessibilityProbe::enabled());
        MainWindowFixture::SetUp();
    }

    MainInterfaceViewController* openLoaded() {
        MainInterfaceViewController* c = open();
        EXPECT_TRUE(waitFor(
            [&] {
                auto* screen = qobject_cast<ProductsView*>(c->sideMenu()->content());
                return screen && !screen->showSkeletonView();
            },
            60000));
        return c;
    }
};

// The names of the declarative views of the window: containers, never what a person should hear as the
// keyboard moves.
std::set<std::string> viewNames(const QWidget* window) {
    std::set<std::string> names;
    for (const QQuickWidget* view : window->findChildren<QQuickWidget*>())
        if (!view->accessibleName().isEmpty())
            names.insert(view->accessibleName().toStdString());
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string all;
    for (const std::string& name : names)
        all += (all.empty() ? "" : " / ") + name;
    return all;
}

// The name of what has the keyboard, as the control itself gives it.
std::string nameOf(const KeyboardOn& on) {
    QObject* object = on.item ? static_cast<QObject*>(on.item) : on.widget;
    QAccessibleInterface* face = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
    return face ? face->text(QAccessible::Name).toStdString() : std::string();
}

// What a screen reader heard, each name a control or window of ours gives: never a view's, never an empty
// one (heard as a role in brackets).
::testing::AssertionResult heardLastOnly(const std::vector<std::string>& heard, const std::string& name,
                                         const std::set<std::string>& views) {
    const bool containerHeard = std::any_of(heard.begin(), heard.end(), [&](const std::string& n) {
        return views.count(n) > 0 || n.empty() || n.front() == '(';
    });
    if (!heard.empty() && std::count(heard.begin(), heard.end(), name) == 1 && heard.back() == name &&
        !containerHeard)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "wanted \"" << name << "\" last, heard: " << joined(heard);
}

// A plain window of another X client on the test's display, as another program's: it takes the keyboard
// when told to.
class OtherProgram {
public:
    OtherProgram() : c_(xcb_connect(qgetenv("DISPLAY").constData(), nullptr)) {
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, x::root(c_), 10, 10, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
    }
    ~OtherProgram() {
        xcb_destroy_window(c_, window_);
        xcb_disconnect(c_);
    }
    // The person turns to it: the keyboard leaves our windows.
    bool takesKeyboard() {
        return waitFor([&] {
            if (x::mapped(c_, window_)) {
                xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
                xcb_flush(c_);
            }
            return QApplication::activeWindow() == nullptr;
        });
    }

private:
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
};

} // namespace

TEST_F(MainWindowAccessibility, TheMainWindowOfAGuest) {
    openLoaded();
    AccessibilityProbe::expectAllNamed(
        {"COLLECTED", "LOOKVAULT™", "GALLERY", "Sign in", "SHARE VELMORA APP WITH FRIENDS"});
}

TEST_F(MainWindowAccessibility, TheSignedInUsersAvatarAndTheProgressSheet) {
    signIn();
    MainInterfaceViewController* c = openLoaded();
    ASSERT_TRUE(waitFor([&] { return c->sideMenu()->tryLoadAvatar(); }));
    // The display's focus is shared with other tests: ask again until the main window has it.
    QWidget* window = c->QWidget::window();
    ASSERT_TRUE(waitFor([&] {
        window->activateWindow();
        return QApplication::activeWindow() == window;
    }));
    // The catalogue's first selection closes the sheet by itself 10 s later, whenever this case posts: the
    // sheet is shown again until a screen reader has found it.
    std::vector<AccessibleNode> nodes;
    const auto sheetRead = [&] {
        if (!c->progressViewController() || !c->progressViewController()->isVisible())
            platform::NotificationCenter::defaultCenter().post("toggleProgressWindowNotification", true);
        if (!waitFor([&] { return c->progressViewController() && c->progressViewController()->isVisible(); }))
            return false;
        nodes = AccessibilityProbe::readOwnTree();
        return !AccessibilityProbe::named(nodes, "Applying 3D garment...").empty() &&
               !AccessibilityProbe::named(nodes, "In progress").empty();
    };
    EXPECT_TRUE(waitFor(sheetRead, 120000)) << AccessibilityProbe::describe(nodes);
    EXPECT_THAT(AccessibilityProbe::named(nodes, "Profile"), testing::SizeIs(testing::Ge(1u)));
    EXPECT_THAT(AccessibilityProbe::unnamed(nodes), testing::IsEmpty())
        << AccessibilityProbe::describe(nodes);
}

TEST_F(MainWindowAccessibility, TheStartWearingPopover) {
    MainInterfaceViewController* c = openLoaded();
    c->mainInterfaceView()->wearInTapped();
    ASSERT_TRUE(c->mainInterfaceView()->popover());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->mainInterfaceView()->popover()));
    AccessibilityProbe::expectAllNamed({"Start wearing", "Wear your look in a video call"});
}

// The sign-in panel, before it was ever opened and once closed again, is gone for a screen reader: none of
// its texts or links is listed as showing.
TEST_F(MainWindowAccessibility, TheClosedSignInPanelIsNotShowing) {
    MainInterfaceViewController* c = openLoaded();
    std::vector<AccessibleNode> nodes;
    const auto panelShowing = [&] {
        for (const AccessibleNode& node : nodes)
            if (node.showing && (node.name.find("Privacy Policy") != std::string::npos ||
                                 node.name.find("Terms of Use") != std::string::npos ||
                                 node.name == "Sign in to get your looks"))
                return true;
        return false;
    };
    const auto closed = [&] {
        nodes = AccessibilityProbe::readOwnTree();
        return !nodes.empty() && !panelShowing();
    };
    EXPECT_TRUE(waitFor(closed)) << AccessibilityProbe::describe(nodes);

    c->addLoginView(true);
    ASSERT_TRUE(waitFor([&] { return c->sideMenu()->isHidden(); }));
    AccessibilityProbe::expectAllNamed(
        {"Sign in to get your looks",
         "By continuing, you agree to VELMORA's Privacy Policy and Terms of Use"});
    c->closeLoginView();
    ASSERT_TRUE(waitFor([&] { return !c->loginView()->isVisible(); }));
    EXPECT_TRUE(waitFor(closed)) << AccessibilityProbe::describe(nodes);
}

// Tab and Shift+Tab onto the avatar: a screen reader hears the avatar's name last, and on the way never the
// name of a view that holds controls ("Tabs"), whichever way the keyboard came. Once signed in through the
// sign-in panel (the side menu hidden while it is up), the same listener, which heard "Sign in" before,
// hears the avatar named for what it opens.
TEST_F(MainWindowAccessibility, TheAvatarIsHeardByItsNameFromEitherSide) {
    MainInterfaceViewController* c = openLoaded();
    // The side menu takes no input, the keyboard's neither, while the page's curtain is up.
    ASSERT_TRUE(menuTakesTaps(c));
    QWidget* window = c->QWidget::window();
    QQuickWidget* header = c->sideMenu()->header();
    QQuickItem* avatar = visualItem(header, QStringLiteral("avatarButton"));
    ASSERT_TRUE(avatar);
    const std::set<std::string> views = viewNames(window);
    ASSERT_TRUE(views.count("Tabs"));
    FocusListener listener;
    ASSERT_TRUE(listener.listening());
    const auto onAvatar = [&] { return header->hasFocus() && avatar->hasActiveFocus(); };
    // As far as the keyboard goes until it is on the avatar: from the strip forward, from the catalogue back.
    const auto pressUntilOnAvatar = [&](const QString& key) {
        std::vector<std::string> stops;
        for (int i = 0; i < 40 && !onAvatar(); ++i) {
            const KeyboardOn before = keyboardOn();
            typeKeys(key, window);
            waitFor([&] { return !(keyboardOn() == before); });
            stops.push_back(nameOf(keyboardOn()));
        }
        if (onAvatar())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the keyboard went: " << joined(stops);
    };
    const auto heardOnTheWay = [&](const std::string& name) {
        const std::vector<std::string> names = listener.heard();
        const bool viewHeard =
            std::any_of(names.begin(), names.end(), [&](const std::string& n) { return views.count(n) > 0; });
        if (!names.empty() && names.back() == name && !viewHeard)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "heard: " << joined(names);
    };
    struct Way {
        const char* key;
        std::function<void()> start;
    };
    auto* screen = qobject_cast<ProductsView*>(c->sideMenu()->content());
    const Way ways[] = {
        {"Tab",
         [&] {
             avatar->setFocus(false);
             header->setFocus(Qt::MouseFocusReason);
         }},
        {"Shift_L+Tab", [&] { screen->quickWidget()->setFocus(Qt::MouseFocusReason); }},
    };
    for (const bool signedIn : {false, true}) {
        if (signedIn) {
            // Through the sign-in panel, opened from the avatar, which hides the side menu while it is up:
            // the account is fetched and the window told as the panel ends, and the keyboard goes back to
            // the avatar, heard by its new name.
            ASSERT_TRUE(onAvatar());
            listener.clear();
            c->addLoginView(true);
            ASSERT_TRUE(waitFor([&] { return c->sideMenu()->isHidden(); }));
            const int told = postedCount("loginUpdate");
            signIn();
            c->loginSucceeded();
            ASSERT_TRUE(waitFor([&] { return postedCount("loginUpdate") > told; }));
            ASSERT_TRUE(waitFor([&] { return !c->loginView()->isVisible() && onAvatar(); }));
            SCOPED_TRACE("the sign-in panel closed");
            EXPECT_TRUE(heardOnTheWay("Profile"));
        }
        const std::string name = signedIn ? "Profile" : "Sign in";
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.key) + (signedIn ? ", signed in" : ", a guest"));
            ASSERT_TRUE(waitFor([&] {
                window->activateWindow();
                way.start();
                return QApplication::activeWindow() == window && !onAvatar();
            }));
            listener.clear();
            ASSERT_TRUE(pressUntilOnAvatar(QString::fromLatin1(way.key)));
            EXPECT_TRUE(heardOnTheWay(name));
        }
    }
}

// Once round the whole window with Tab and once back with Shift+Tab, signed in, on the Lookvault tab and on
// the gallery's: each stop is heard by the name of the control that has the keyboard, never by an empty
// name, a view's name or another control's.
TEST_F(MainWindowAccessibility, EveryTabStopIsHeardByItsOwnName) {
    // Two captures, so that the gallery has tiles with their own buttons.
    GalleryFiles files;
    files.photo("2026-04-01 12:00:01", 1);
    files.photo("2026-04-01 12:00:02", 2);
    signIn();
    MainInterfaceViewController* c = openLoaded();
    // The side menu taking input and no progress sheet over the window.
    ASSERT_TRUE(menuTakesTaps(c));
    ASSERT_TRUE(waitFor(
        [&] { return !c->progressViewController() || !c->progressViewController()->isVisible(); }, 60000));
    QWidget* window = c->QWidget::window();
    FocusListener listener;
    ASSERT_TRUE(listener.listening());
    // Back round the gallery twice: the second time the keyboard enters it on its last stop while the view
    // still holds its first.
    const std::pair<TabType, const char*> rounds[] = {{TabType::explore, "Tab"},
                                                      {TabType::explore, "Shift_L+Tab"},
                                                      {TabType::gallery, "Tab"},
                                                      {TabType::gallery, "Shift_L+Tab"},
                                                      {TabType::gallery, "Shift_L+Tab"}};
    for (const auto& [tab, key] : rounds) {
        SCOPED_TRACE(std::string(key) + (tab == TabType::gallery ? " on the gallery" : " on Lookvault"));
        c->sideMenu()->selectTab(int(tab));
        if (tab == TabType::gallery) {
            ASSERT_TRUE(waitFor([&] {
                auto* gallery = qobject_cast<GalleryView*>(c->sideMenu()->content());
                return gallery && visualItem(gallery->quickWidget(), "galleryCell");
            }));
        }
        const std::set<std::string> views = viewNames(window);
        ASSERT_TRUE(waitFor([&] {
            window->activateWindow();
            return QApplication::activeWindow() == window;
        }));
        std::vector<std::string> stops;
        KeyboardOn first;
        for (int press = 0; press < 80; ++press) {
            const KeyboardOn before = keyboardOn();
            listener.clear();
            typeKeys(QString::fromLatin1(key), window);
            ASSERT_TRUE(waitFor([&] { return !(keyboardOn() == before); }))
                << "the keyboard stayed on \"" << nameOf(before) << "\" after " << joined(stops);
            const KeyboardOn on = keyboardOn();
            if (on == first)
                break;
            if (!first.widget)
                first = on;
            const std::string own = nameOf(on);
            const std::vector<std::string> heard = listener.heard();
            stops.push_back(own);
            EXPECT_FALSE(own.empty() || views.count(own))
                << "a stop named \"" << own << "\" after " << joined(stops);
            // Only its own name: a name heard in passing is read out too, until the next cuts it off.
            EXPECT_TRUE(!heard.empty() && std::all_of(heard.begin(), heard.end(),
                                                      [&](const std::string& name) { return name == own; }))
                << "on \"" << own << "\" heard: " << joined(heard);
        }
        EXPECT_EQ(keyboardOn(), first) << "not round the window in 80 presses: " << joined(stops);
    }
}

// The main window taking the keyboard back is heard where the keyboard is: on a control, by the control's
// name; on none (a click beside the controls), by the window's title; never as the view around it
// ("Capture bar", "Tabs").
TEST_F(MainWindowAccessibility, TakingTheKeyboardBackIsHeardWhereTheKeyboardIs) {
    MainInterfaceViewController* c = openLoaded();
    ASSERT_TRUE(menuTakesTaps(c));
    QWidget* window = c->QWidget::window();
    QQuickWidget* bar = c->mainInterfaceView()->captureBar()->quickWidget();
    QQuickWidget* header = c->sideMenu()->header();
    QQuickItem* avatar = visualItem(header, QStringLiteral("avatarButton"));
    QQuickItem* wearIn = visualItem(bar, QStringLiteral("wearInButton"));
    ASSERT_TRUE(avatar && wearIn);
    const std::set<std::string> views = viewNames(window);
    ASSERT_TRUE(views.count("Capture bar"));
    const std::string title = window->windowTitle().toStdString();
    ASSERT_FALSE(title.empty());
    OtherProgram other;
    FocusListener listener;
    ASSERT_TRUE(listener.listening());
    const auto active = [&] {
        return waitFor([&] {
            window->activateWindow();
            return QApplication::activeWindow() == window;
        });
    };
    // A real click on the bar's "VELMORA ME" text, which is no control.
    const auto clickBesideTheControls = [&] {
        if (!active() || !tapItem(bar, QStringLiteral("lookLabel")))
            return false;
        return waitFor([&] { return QApplication::focusWidget() == bar; });
    };
    const auto alertCloses = [&] {
        QObject context;
        QTimer::singleShot(0, &context, [] {
            if (auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Closed once it has the keyboard, as a person closes it; gone either way.
                if (!waitFor([&] {
                        alert->activateWindow();
                        return QApplication::activeWindow() == alert;
                    }))
                    ADD_FAILURE() << "the alert did not take the keyboard";
                alert->done(0);
            }
        });
        showAlert(QStringLiteral("Couldn't save photo to gallery"));
        return active();
    };
    struct Row {
        const char* what;
        std::function<bool()> before;
        std::function<bool()> takeBack;
        std::string heard;
    };
    const Row rows[] = {
        {"a click on the capture bar", [&] { return active() && putKeyboardOn(header, avatar); },
         clickBesideTheControls, title},
        {"an alert closing after a click on the capture bar", clickBesideTheControls, alertCloses, title},
        // Heard as the window was left: what a screen reader heard last is no reason to stay silent.
        {"coming back from another program, the keyboard on no control",
         [&] { return clickBesideTheControls() && other.takesKeyboard(); }, active, title},
        // The control is heard once, as it takes the keyboard again.
        {"coming back from another program, the keyboard on a control",
         [&] { return active() && putKeyboardOn(bar, wearIn) && other.takesKeyboard(); }, active,
         nameOf(KeyboardOn{bar, wearIn})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(row.before());
        listener.clear();
        ASSERT_TRUE(row.takeBack());
        EXPECT_TRUE(heardLastOnly(listener.heard(), row.heard, views));
    }
}

// The guides take the keyboard with none of their controls on it: they are heard by their title, which is
// their window's name on the bus too, never as the unnamed view inside.
TEST_F(MainWindowAccessibility, TheGuidesAreHeardByTheirTitle) {
    FocusListener listener;
    ASSERT_TRUE(listener.listening());
    PlatformWindowController* guides = PlatformWindowController::showTutorial();
    QWidget* window = guides->window();
    const std::string title = window->windowTitle().toStdString();
    ASSERT_TRUE(waitFor([&] {
        window->activateWindow();
        return QApplication::activeWindow() == window;
    }));
    std::vector<std::string> heard;
    waitFor([&] {
        heard = listener.heard();
        return !heard.empty();
    });
    EXPECT_TRUE(heardLastOnly(heard, title, {})) << title;
    const std::vector<AccessibleNode> nodes = AccessibilityProbe::readOwnTree();
    const std::vector<AccessibleNode> named = AccessibilityProbe::named(nodes, title);
    EXPECT_TRUE(std::any_of(named.begin(), named.end(), [](const AccessibleNode& n) {
        return n.role == "frame";
    })) << AccessibilityProbe::describe(nodes);
    window->close();
    EXPECT_TRUE(waitFor([] { return PlatformWindowController::openController() == nullptr; }));
}
