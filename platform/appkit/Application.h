#pragma once

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <vector>

class QAction;
class QWindow;

namespace velmora::platform {

class Window;

// Whether the application shows up as a regular application (task bar entry, main menu) or only as its
// status item. Linux has no Dock, so the policy is kept as a state; windows registered here leave the task
// bar while the application is an accessory, where the status item is there to bring them back.
enum class ActivationPolicy { regular, accessory };

// The application as the desktop sees it: its activation policy, hiding and unhiding all its windows, and
// the events other parts react to (becoming active, a mouse click anywhere in the application).
class Application : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static Application& shared();

    ActivationPolicy activationPolicy() const { return policy_; }
    void setActivationPolicy(ActivationPolicy policy);

    // The window follows the policy from now on: hidden from the task bar while accessory, unless it is
    // minimised or active, or no status area shows the status item.
    void manageWindow(QWidget* window);

    // Whether the window asks the window manager to keep it out of the task bar.
    static bool skipsTaskbar(QWidget* window);
    // Whether a window manager announces itself on the display (EWMH): without one nothing can minimise.
    static bool hasWindowManager();

    // Hides every visible window of the application but those that may not hide; unhide() brings the same
    // windows back.
    void hide();
    // A window that stays on screen when the application hides (a window property, so it goes with it).
    static void setCanHide(QWidget* window, bool canHide);
    static bool canHide(const QWidget* window);
    // A window present on every workspace of the desktop (sticky), told to the window manager each time
    // the window is shown: a window manager forgets the workspace of a window that was hidden.
    static void setJoinsAllSpaces(QWidget* window);
    void unhide();
    bool isHidden() const { return hidden_; }

    // Brings the application to the front: on the person's own request (see PersonsRequest), or while the
    // person is in the application anyway.
    void activateIgnoringOtherApps();

    // Who takes the keyboard is the window manager's call, made as for every program (EWMH focus-stealing
    // prevention) from the time each request carries. The application's part, all of it here:
    // - the first window of a start maps as any program's does, with the launcher's startup id where there
    //   is one (Qt's xcb plugin passes DESKTOP_STARTUP_ID on), and the window manager decides;
    // - a request the application makes by itself (a page load, a popover, an alert, a window becoming
    //   main) is made only while the person is not in another program, and carries the time of their last
    //   input in our windows; a window that appears by itself maps as the window manager decides, stacked
    //   with the main window it is transient for;
    // - a request the person made (a second start, the status item, the sign-in coming back) carries the
    //   time it was made;
    // - a window of ours that goes with the keyboard asks for it to be handed to the window in front of the
    //   rest before it unmaps, so the window manager never falls back to another program in between.
    //
    // While one lives the application acts on the person's own request, made at the given X server time
    // (0: now).
    class PersonsRequest {
    public:
        explicit PersonsRequest(uint32_t time = 0);
        ~PersonsRequest();
        PersonsRequest(const PersonsRequest&) = delete;
        PersonsRequest& operator=(const PersonsRequest&) = delete;

    private:
        uint32_t previousTime_;
    };
    // Whether the application may ask for the keyboard now: the person asked, or is not in another program
    // (the display's keyboard is on a window of ours, or on no program's).
    bool mayAskForKeyboard() const;
    // The display's keyboard is on a window of another program.
    static bool anotherProgramHasKeyboard();
    // The X server time a request for the keyboard carries now; 0 where none is known.
    uint32_t requestTime() const;
    // The X server time of the person's last key press or click in a window of ours; 0 before the first.
    uint32_t lastInputTime() const { return lastInputTime_; }
    // The display's keyboard focus is on a window of ours. True where there is no display.
    static bool displayFocusIsOurs();
    // The window takes the keyboard where the application may ask for it; otherwise it stays as it is.
    void makeKey(QWidget* window);
    // Brings the application's windows to the front in the order they had among themselves (the one shown
    // or made active last on top), the top one active: a page load in one window must not bury a guide or
    // an alert opened over it. The window given is restored first when it is minimised.
    void orderFrontKeepingOrder(QWidget* window);
    // The window was put in front of the application's other windows (shown, raised, clicked).
    void moveToFront(QWidget* window);

    // Puts a closed window out of the way without stranding the person: minimised where only the task
    // bar could bring it back (a window manager, no status area); elsewhere the application hides, to come
    // back through the status item or a second start.
    void closeToBackground(Window* window);
    // The status item's "Open" or a second start: the application unhides, and the window put away last
    // (or else one the person minimised) comes back to the front.
    void reopen();

    // The action is offered in every window of the application as it is shown, so that its shortcut
    // works in whichever window the person is (the menu that carries it may not be on screen at all).
    void offerInEveryWindow(QAction* action);

    // Ends the application: tells willTerminate, closes every window and leaves every running event loop
    // (menus, modal alerts, the main loop). No window may keep it open: a window that would only hide on
    // close asks isTerminating() and lets itself close.
    void terminate();
    bool isTerminating() const { return terminating_; }

signals:
    // The application is about to end: running work stops (recordings, players) before the loop ends.
    void willTerminate();
    void willHide();
    void willUnhide();
    void willBecomeActive();
    // A left mouse button went down in any window of the application; the event is delivered as usual.
    void leftMouseDown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    Application();
    void apply(QWidget* window) const;
    bool isManaged(const QObject* object) const;
    static void applyAllSpaces(QWidget* window);
    void offerActions(QWidget* window) const;
    // Windows that take part in the order (no menus, pop-ups, tool tips or tray icons).
    static bool isOrderedWindow(const QWidget* widget);
    // The window in front of the others, visible and not minimised; none when there is none.
    QWidget* frontWindow() const;
    void giveKeyboard(QWidget* window);
    // The window is about to unmap: the keyboard it has goes to the window in front of the rest first.
    void handOverBeforeUnmap(QWidget* window);
    void watchUnmap(QWidget* window);
    // The first window of a start: it carries the launcher's startup id.
    void tellLaunch(QWidget* window);
    // A window that appears by itself while the person is in another program maps without the keyboard.
    void showWithoutKeyboardIfElsewhere(QWidget* window);

    // A dialog without a transient parent about to map: transient for the main window (the front one of
    // ours that is a plain window).
    void keepOverMainWindow(QWindow* handle);

    ActivationPolicy policy_ = ActivationPolicy::regular;
    std::vector<QPointer<QWidget>> windows_;
    std::vector<QPointer<QWidget>> hiddenWindows_;
    std::vector<QPointer<QAction>> everyWindowActions_;
    // The application's windows, back to front, as they were last shown, brought to the front or clicked.
    std::vector<QPointer<QWidget>> order_;
    QPointer<Window> putAway_;
    bool hidden_ = false;
    bool terminating_ = false;
    // Every window hides at once (hide(), terminate()): none hands the keyboard to another.
    bool hidingAll_ = false;
    // The window of ours the display gave the keyboard to last, while it has it.
    QPointer<QWidget> keyWindow_;
    // PersonsRequest objects alive, and the time of the latest.
    int personsRequests_ = 0;
    uint32_t personsRequestTime_ = 0;
    uint32_t lastInputTime_ = 0;
    // The first window of the start was shown.
    bool startShown_ = false;
    // Modal windows shown while the person was elsewhere, not mapped yet; and those the window manager
    // takes out and in again once mapped (see nativeEventFilter), whether it has let go of them.
    std::vector<uint32_t> quietMaps_;
    struct Remap {
        uint32_t window;
        bool unmapped;
    };
    std::vector<Remap> remaps_;
};

} // namespace velmora::platform
