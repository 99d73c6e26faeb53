#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

class QAction;

namespace velmora::platform {

class Window;

// Whether the application shows up as a regular application (task bar entry, main menu) or only as its
// status item. Linux has no Dock, so the policy is kept as a state; windows registered here leave the task
// bar while the application is an accessory, where the status item is there to bring them back.
enum class ActivationPolicy { regular, accessory };

// The application as the desktop sees it: its activation policy, hiding and unhiding all its windows, and
// the events other parts react to (becoming active, a mouse click anywhere in the application).
class Application : public QObject {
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

    // Brings the application to the front, whatever else is active: on the person's own request (see
    // PersonsRequest); otherwise only while no other program has the keyboard.
    void activateIgnoringOtherApps();

    // While one lives the application acts on the person's own request (the status item, a second start,
    // Reopen): its windows may take the keyboard from another program. Everything else the application
    // does by itself (a page load, a popover, an alert) leaves the keyboard where the person put it.
    class PersonsRequest {
    public:
        PersonsRequest();
        ~PersonsRequest();
        PersonsRequest(const PersonsRequest&) = delete;
        PersonsRequest& operator=(const PersonsRequest&) = delete;
    };
    // A window of another program has the keyboard: the window manager's active window is none of ours.
    // False where no window manager tells.
    static bool anotherProgramHasKeyboard();
    // Whether a window of ours may take the keyboard now: the person asked, or no other program has it.
    bool mayTakeKeyboard() const;
    // The display's keyboard focus is on a window of ours. True where there is no display.
    static bool displayFocusIsOurs();
    // The window takes the keyboard where it may (mayTakeKeyboard()); otherwise it only asks for the
    // person's attention.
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
    void handBackKeyboard();
    void giveKeyboard(QWidget* window);
    // A window about to be mapped: without the keyboard, wanting attention, when it may not take it.
    void showQuietlyIfNeeded(QWidget* window) const;

    ActivationPolicy policy_ = ActivationPolicy::regular;
    std::vector<QPointer<QWidget>> windows_;
    std::vector<QPointer<QWidget>> hiddenWindows_;
    std::vector<QPointer<QAction>> everyWindowActions_;
    // The application's windows, back to front, as they were last shown, brought to the front or clicked.
    std::vector<QPointer<QWidget>> order_;
    QPointer<Window> putAway_;
    bool hidden_ = false;
    bool terminating_ = false;
    // A window with the keyboard went, and no window has taken it since.
    bool handingBack_ = false;
    // The window of ours the display gave the keyboard to last, while it has it.
    QPointer<QWidget> keyWindow_;
    // PersonsRequest objects alive.
    int personsRequests_ = 0;
};

} // namespace velmora::platform
