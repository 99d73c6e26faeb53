#pragma once

#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/catalogue/list/ProductsView.h"
#include "app/core/logging/DefaultLoggerService.h"
#include "app/core/rest/TokenConvertModel.h"
#include "app/core/rest/UserSessionManager.h"
#include "app/mainwindow/capture/HUDBottomView.h"
#include "app/mainwindow/menu/SideMenuView.h"
#include "app/mainwindow/window/MainInterfaceView.h"
#include "app/mainwindow/window/MainInterfaceViewController.h"
#include "app/shell/MainWindowController.h"
#include "app/webcamera/WebView.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/standin/SignInSteps.h"
#include "tests/support/XWindows.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QScopeGuard>
#include <memory>
#include <string>

namespace velmora::test {

// Whether one window lies above another on the display, once the display has done all this process asked.
inline bool stackedAbove(QWidget* upper, QWidget* lower) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* c = x11->connection();
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // Bottom to top.
    const QList<xcb_window_t> order = x::children(c, x::root(c));
    const qsizetype up = order.indexOf(xcb_window_t(upper->winId()));
    const qsizetype low = order.indexOf(xcb_window_t(lower->winId()));
    return up >= 0 && low >= 0 && up > low;
}

// The first item of that name in the visual tree (delegates of repeaters included).
inline QQuickItem* visualItem(QQuickItem* from, const QString& name) {
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = visualItem(child, name))
            return found;
    return nullptr;
}

inline QQuickItem* visualItem(QQuickWidget* view, const QString& name) {
    return view ? visualItem(view->rootObject(), name) : nullptr;
}

// A real click in the middle of the item; false when it is not there or not shown.
inline bool tapItem(QQuickWidget* view, const QString& name) {
    QQuickItem* item = visualItem(view, name);
    if (!item || !item->isVisible())
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(view, Qt::LeftButton, {}, centre.toPoint());
    return true;
}

// Waits until the side menu takes taps: while the page's curtain is up for its first look the menu takes
// none, as for a person. How soon the page comes depends on how warm the web engine is, so a tap without
// this wait lands under the curtain or not by chance.
inline bool menuTakesTaps(MainInterfaceViewController* c) {
    return waitFor([&] { return c->sideMenu()->allowsHitTesting(); }, 90000);
}

// The catalogue on show once it holds its looks; none when it has none after a minute.
inline ProductsView* loadedCatalogue(MainInterfaceViewController* c) {
    ProductsView* screen = nullptr;
    waitFor(
        [&] {
            screen = qobject_cast<ProductsView*>(c->sideMenu()->content());
            return screen && !screen->viewModel()->productsArray().isEmpty();
        },
        60000);
    return screen;
}

// What has the keyboard: the widget, and inside a declarative view the item.
struct KeyboardOn {
    QWidget* widget = nullptr;
    QQuickItem* item = nullptr;
    bool operator==(const KeyboardOn&) const = default;
};

inline KeyboardOn keyboardOn() {
    KeyboardOn on{QApplication::focusWidget(), nullptr};
    if (auto* view = qobject_cast<QQuickWidget*>(on.widget); view && view->quickWindow())
        on.item = view->quickWindow()->activeFocusItem();
    return on;
}

// Where the keyboard is, for a failure's message.
inline std::string describe(const KeyboardOn& on) {
    return (QString(on.widget ? on.widget->objectName() : QStringLiteral("(no widget)")) + " / " +
            (on.item ? on.item->objectName() + " " + on.item->metaObject()->className()
                     : QStringLiteral("(no item)")))
        .toStdString();
}

// The keyboard on the item inside its view, in the active window.
inline bool keyboardIsOn(QQuickWidget* view, QQuickItem* item) {
    return item && view->window()->isActiveWindow() && QApplication::focusWidget() == view &&
           item->hasActiveFocus();
}

// Puts the keyboard there, as Tab or a click leaves it.
inline bool putKeyboardOn(QQuickWidget* view, QQuickItem* item) {
    return waitFor([&] {
        view->window()->activateWindow();
        view->setFocus(Qt::TabFocusReason);
        item->forceActiveFocus(Qt::TabFocusReason);
        return keyboardIsOn(view, item);
    });
}

// The main window as the application opens it, against the stand-in, with the notifications it posts
// recorded.
class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        useStandin(standin);
        // What an earlier case stored (the last worn lens, the page's cookies, the tab) starts nothing here.
        platform::UserDefaults::standard().removeAll();
        auto& session = UserSessionManager::shared();
        session.logout();
        session.setGuestTokens();
        recorder = platform::NotificationCenter::defaultCenter().addObserver(
            QString(), nullptr, [this](const platform::Notification& n) {
                static const QStringList watched{"loginUpdate",
                                                 "enableVelmoraLook",
                                                 "switchToDefaultTab",
                                                 "addLoginViewtNotification",
                                                 "viewHitTestingStateUpdate",
                                                 "deminiaturizeIfNeeded",
                                                 "handleTopMenuSelection"};
                if (watched.contains(n.name))
                    posted << n.name;
            });
    }
    void TearDown() override {
        controller.reset();
        platform::NotificationCenter::defaultCenter().removeObserver(recorder);
        UserSessionManager::shared().logout();
    }

    void signIn() {
        UserSessionManager::shared().setTokens(
            TokenConvertModel{signInWithGoogle(standin), 36000, "Bearer", "read write", "refresh-0"});
    }

    // Opens the main window and waits until it is on screen with its catalogue loaded.
    MainInterfaceViewController* open() {
        controller = std::make_unique<MainWindowController>();
        MainInterfaceViewController* c = controller->mainInterfaceViewController();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->contentWindow()));
        return c;
    }

    // Waits until the page wears its first look and its curtain is down. The first look comes once both the
    // catalogue and the page are there, and its curtain takes the bar's taps until it lifts: on a loaded
    // machine that can be well after the bar first took a tap, so a tap after a wait for the bar alone was
    // lost under the curtain now and then. The web engine starts its renderer, loads the page and draws the
    // look first: as long as a program of our own takes to come up, well over a minute at load 80.
    ::testing::AssertionResult firstLookIsOn(MainInterfaceViewController* c) const {
        MainInterfaceView* area = c->mainInterfaceView();
        const auto on = [&] {
            HUDBottomView* bar = area->captureBar();
            return postedCount(QStringLiteral("enableVelmoraLook")) > 0 && area->webView &&
                   !area->webView->curtainView() && bar && bar->allowsHitTesting();
        };
        if (waitFor(on, programWaitMs))
            return ::testing::AssertionSuccess();
        HUDBottomView* bar = area->captureBar();
        return ::testing::AssertionFailure()
               << "the first look was not on with the curtain down: look reported "
               << postedCount(QStringLiteral("enableVelmoraLook")) << " times, lens \""
               << (area->webView ? area->webView->lensId().toStdString() : std::string("no page"))
               << "\", curtain " << (area->webView && area->webView->curtainView() ? "up" : "down")
               << ", bar takes taps " << (bar && bar->allowsHitTesting());
    }

    // The camera page is loaded from now on, for the client id it is loaded for (only with one), which goes
    // when the returned guard does.
    static auto loadThePage() {
        auto suite = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
        suite->set(QStringLiteral("webRtcClientId"), QStringLiteral("4f0c2d52-8a7e-4b36-9d0b-3f1e2a6c5d7e"));
        suite->synchronize();
        return qScopeGuard([] {
            auto suite = platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
            suite->removeObject(QStringLiteral("webRtcClientId"));
            suite->synchronize();
        });
    }
    // The same, and the page fails to load.
    auto failThePage() {
        standin.scriptFault({{"path", QUrl(standin.page()).path()}, {"drop", true}, {"count", 1000}});
        return loadThePage();
    }

    int requestsTo(const QString& path) const { return int(standin.requestsTo(path).size()); }
    int postedCount(const QString& name) const { return int(posted.count(name)); }

    // Everything the application's log files hold now (the test registers the loggers once, as the launch
    // does).
    static QString logFilesText() {
        DefaultLoggerService::shared().flush();
        QString text;
        QDirIterator files(platform::Folders::applicationSupport(), {"*.log"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

    static void screenshot(MainInterfaceViewController* c, const QString& name) {
        saveScreenshot(c->QWidget::window(), name);
    }

    StandinFixture standin;
    std::unique_ptr<MainWindowController> controller;
    QStringList posted;
    platform::NotificationCenter::Token recorder{};
};

} // namespace velmora::test
