#pragma once

// The main window on the test's display under a window manager (openbox, as a person's desktop runs one),
// with another program's window beside it (an X client of the test's own) that the person may turn to. What
// the person sees is read from the X server: the window manager's active window, the windows' states.
#include "app/core/rest/UserSessionManager.h"
#include "app/mainwindow/window/MainInterfaceViewController.h"
#include "app/setup/guides/PlatformWindowController.h"
#include "tests/core_relaunch/OwnDisplay.h"
#include "tests/mainwindow/MainWindowFixture.h"

#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>
#include <functional>
#include <optional>

namespace velmora::test {

class OpenboxDesktopFixture : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        wm_.emplace(display());
        ASSERT_TRUE(wm_->started()) << "openbox did not start";
        ASSERT_TRUE(waitFor([&] { return wm_->runs(); }, 60000)) << "openbox did not manage the display";
        otherWindow = showOtherProgram();
        // openbox says it runs before it takes the first windows it is asked to map: asked again until it
        // shows.
        ASSERT_TRUE(waitFor(
            [&] {
                xcb_map_window(other_, otherWindow);
                xcb_flush(other_);
                return waitFor([&] { return x::mapped(connection(), otherWindow); }, 2000);
            },
            60000))
            << "the other program's window did not show";
        ASSERT_TRUE(personChooses(otherWindow)) << "the other program's window did not take the keyboard";
    }
    void TearDown() override {
        // The guides are let go of on the loop's next turn after they close: a case that ends first leaks
        // them.
        if (PlatformWindowController* guides = PlatformWindowController::openController()) {
            guides->window()->close();
            waitFor([] { return PlatformWindowController::openController() == nullptr; });
        }
        MainWindowFixture::TearDown();
        if (other_) {
            xcb_destroy_window(other_, otherWindow);
            xcb_disconnect(other_);
        }
        wm_.reset();
    }

    static QString display() { return QString::fromLocal8Bit(qgetenv("DISPLAY")); }
    xcb_connection_t* connection() const { return wm_->connection(); }
    static xcb_window_t xid(const QWidget* w) { return xcb_window_t(w->winId()); }

    // The window the window manager has made the active one: the one that gets the keys.
    xcb_window_t active() const { return x::activeWindow(connection()); }

    // The person picks the window (as in the task bar); true once it has the keyboard. In the other
    // program that is input its toolkit tells the window manager of, as the person's last.
    bool personChooses(xcb_window_t w) const {
        x::activate(connection(), w);
        if (!waitFor([&] { return active() == w; }))
            return false;
        if (w == otherWindow)
            x::personInputIn(other_, otherWindow);
        return true;
    }

    // The person clicks the window's title bar where the other window given leaves it free; false where no
    // such place was found or the click did not go out.
    bool clickTitleBar(QWidget* window, const QWidget* clear = nullptr) const {
        const QMargins frame = x::frameExtents(connection(), xid(window)).value_or(QMargins());
        const QRect client = x::onRoot(connection(), xid(window));
        const QRect covered = clear ? clear->frameGeometry() : QRect();
        for (int x = client.left() + 40; frame.top() > 0 && x < client.right() - 120; x += 20)
            if (const QPoint at(x, client.top() - frame.top() / 2); !covered.contains(at))
                return program::click(display(), at, 1);
        return false;
    }

    // A window of ours that appeared by itself while the person was in the other program: that program
    // keeps the keyboard and stays uncovered for as long as a fault took to show. Back at the main window (a
    // click on its title bar), the person finds the window there with the keyboard, modal as ever.
    ::testing::AssertionResult keptUntilThePersonComesBack(QWidget* main, QWidget* appeared) const {
        if (::testing::AssertionResult kept = otherProgramKeepsTheKeyboardUncovered(); !kept)
            return kept;
        if (!clickTitleBar(main, appeared))
            return ::testing::AssertionFailure() << "no click on the main window's title bar";
        if (!waitFor([&] { return active() == xid(appeared); }))
            return ::testing::AssertionFailure() << "back at the main window, the keyboard is with \""
                                                 << nameOf(active()).toStdString() << "\"";
        if (QApplication::activeModalWidget() != appeared)
            return ::testing::AssertionFailure() << "the window that appeared is not modal";
        return ::testing::AssertionSuccess();
    }

    // The person in the main window opens the guides, which show over it with the keyboard; none where they
    // did not.
    QWidget* guidesOpenedFrom(QWidget* main) const {
        if (!personChooses(xid(main)))
            return nullptr;
        PlatformWindowController::showTutorial();
        QWidget* guides = PlatformWindowController::openController()->window();
        if (!QTest::qWaitForWindowExposed(guides) || !waitFor([&] { return active() == xid(guides); }))
            return nullptr;
        return guides;
    }

    // The keyboard stays where it is for as long as a fault took to show: the window manager's active
    // window, sampled over the span, never names another window.
    ::testing::AssertionResult keyboardStaysWith(xcb_window_t w, int watchMs = 20000) const {
        xcb_window_t went = 0;
        if (!waitFor(
                [&] {
                    went = active();
                    return went != w;
                },
                watchMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the keyboard went from \"" << nameOf(w).toStdString()
                                             << "\" to \"" << nameOf(went).toStdString() << "\"";
    }

    // The person stays in the other program for as long as a fault took to show: it keeps the keyboard,
    // and no window of ours comes over its window.
    ::testing::AssertionResult otherProgramKeepsTheKeyboardUncovered() const {
        xcb_window_t went = 0;
        QList<uint32_t> covering;
        if (!waitFor(
                [&] {
                    went = active();
                    covering = x::coveringWindows(connection(), otherWindow);
                    return went != otherWindow || !covering.isEmpty();
                },
                20000))
            return ::testing::AssertionSuccess();
        QStringList names;
        for (const uint32_t w : covering)
            names << nameOf(w);
        return ::testing::AssertionFailure()
               << "the keyboard is with \"" << nameOf(went).toStdString()
               << "\"; over the other program: " << names.join(", ").toStdString();
    }

    // From now until the window has the keyboard, each sample of the active window: none may name another
    // program's window.
    ::testing::AssertionResult keyboardGoesStraightTo(xcb_window_t w) const {
        QList<xcb_window_t> seen;
        const bool arrived = waitFor(
            [&] {
                const xcb_window_t now = active();
                if (seen.isEmpty() || seen.last() != now)
                    seen << now;
                return now == w;
            },
            30000);
        QStringList names;
        for (const xcb_window_t s : seen)
            names << nameOf(s);
        if (!arrived || seen.contains(otherWindow))
            return ::testing::AssertionFailure()
                   << "the active window went " << names.join(" -> ").toStdString();
        return ::testing::AssertionSuccess();
    }

    // An alert of the application comes up (as one it raises by itself); once it shows, the check runs,
    // and the code closes the alert. The check's verdict.
    ::testing::AssertionResult
    whileAnAlertShows(const std::function<::testing::AssertionResult(QWidget* alert)>& check) const {
        ::testing::AssertionResult verdict = ::testing::AssertionFailure() << "no alert came";
        QObject context;
        QTimer::singleShot(0, &context, [&] {
            auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!alert)
                return;
            if (QTest::qWaitForWindowExposed(alert))
                verdict = check(alert);
            alert->done(0);
        });
        showAlert(QStringLiteral("Couldn't save photo to gallery"));
        return verdict;
    }

    QStringList states(xcb_window_t w) const {
        QStringList names;
        for (const uint32_t a : x::cardinals(connection(), w, "_NET_WM_STATE", XCB_ATOM_ATOM)) {
            xcb_get_atom_name_reply_t* r =
                xcb_get_atom_name_reply(connection(), xcb_get_atom_name(connection(), a), nullptr);
            if (r)
                names << QString::fromLatin1(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r));
            free(r);
        }
        return names;
    }

    QString nameOf(xcb_window_t w) const {
        return w ? QString::fromUtf8(
                       x::property(connection(), w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY))
                 : QStringLiteral("(none)");
    }

    inline static const QString otherTitle = QStringLiteral("Another program");
    xcb_window_t otherWindow = 0;

private:
    // A plain window of another X client, as a call program's, not mapped yet: it takes the keyboard when
    // the window manager gives it, and asks for no events.
    xcb_window_t showOtherProgram() {
        other_ = xcb_connect(display().toLatin1().constData(), nullptr);
        const xcb_window_t w = xcb_generate_id(other_);
        const uint32_t background = 0x3A6EA5;
        xcb_create_window(other_, XCB_COPY_FROM_PARENT, w, x::root(other_), 10, 10, 480, 300, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                          &background);
        const char wmClass[] = "callprogram\0CallProgram";
        xcb_change_property(other_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof(wmClass), wmClass);
        const QByteArray title = otherTitle.toUtf8();
        xcb_change_property(other_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(title.size()), title.constData());
        // WM_HINTS: input, as the ICCCM's passive model.
        const uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(other_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                            hints);
        return w;
    }

    std::optional<FramingWindowManager> wm_;
    xcb_connection_t* other_ = nullptr;
};

} // namespace velmora::test
