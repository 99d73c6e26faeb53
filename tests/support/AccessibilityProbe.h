#pragma once

#include <string>
#include <vector>

namespace velmora::test {

// One object of the accessible tree as a screen reader sees it over the accessibility bus (AT-SPI).
struct AccessibleNode {
    std::string role; // AT-SPI role name: "push button", "label", "text", "check box", ...
    std::string name;
    std::string path; // names (or roles) from the application down to this node, joined by " / "
    bool showing = false;
};

// Reads this test process's own windows over the accessibility bus, the way a screen reader does.
//
// Use: give the suite ENV VELMORA_TEST_ACCESSIBILITY=1 in its velmora_add_test_suite() call (the GUI test
// main then starts the accessibility bus and turns Qt's bridge on before the application exists), show the
// window, then:
//
//     AccessibilityProbe::expectAllNamed({"Close", "Take photo"});
//
// Qt Quick 6.4 exposes a QML Text only when it says what it is: give every text that a person reads
// `Accessible.role: Accessible.StaticText; Accessible.name: text`, and every control without text of its own
// an `Accessible.name`.
//
// The reader is a child process; this process keeps serving its event loop while it walks the tree.
class AccessibilityProbe {
public:
    // True when the GUI test main turned accessibility on for this process.
    static bool enabled();
    // Reads this process's tree until each of `names` is showing (the bridge reaches the bus a moment after
    // the windows change) or the time is up, then checks it as a gtest expectation: the registry lists this
    // process, every showing control and text is named, and each of `names` is shown. Gives back the tree
    // it checked, for checks of the test's own.
    static std::vector<AccessibleNode> expectAllNamed(const std::vector<std::string>& names,
                                                      int timeoutMs = 120000);
    // Every node of this process's tree; empty when the bus could not be read (the error is printed).
    static std::vector<AccessibleNode> readOwnTree(int timeoutMs = 60000);
    // Only this process's windows with one of these AT-SPI roles ("alert", "dialog"), each with its nodes;
    // empty while it has none.
    static std::vector<AccessibleNode> readOwnWindows(const std::vector<std::string>& roles,
                                                      int timeoutMs = 60000);
    // Presses the first node of this process's tree with this AT-SPI role and name, as a screen reader user
    // does (its "press" action); false when no such node was listed in the time given.
    static bool press(const std::string& role, const std::string& name, int timeoutMs = 60000);
    // Showing controls and texts that carry no accessible name.
    static std::vector<AccessibleNode> unnamed(const std::vector<AccessibleNode>& nodes);
    // Showing nodes with the given name (any role).
    static std::vector<AccessibleNode> named(const std::vector<AccessibleNode>& nodes,
                                             const std::string& name);
    // One line per node, for failure messages.
    static std::string describe(const std::vector<AccessibleNode>& nodes);

    // Called by the GUI test main before the application object is made.
    static void startBusIfAsked();
    // Called by the GUI test main once the application object exists: Qt's bridge reaches the bus
    // asynchronously, and QML items made before it is active are not exposed.
    static void waitUntilActive(int timeoutMs = 20000);
};

// Hears, as a screen reader does, what takes the keyboard in this process: the name of each object as it
// gains the focus, in order (an object without a name as its role in brackets, "(filler)"). Listens from
// its making to its end.
class FocusListener {
public:
    FocusListener();
    ~FocusListener();
    // Whether it listens: the bus answered in time, and this process sends it what gains the focus.
    bool listening() const { return listening_; }
    // The names heard so far, the last last: everything this process announced before the call.
    std::vector<std::string> heard();
    // Forgets everything heard so far.
    void clear();

private:
    // Sends a marker down the bus behind whatever this process announced, and reads until it comes back.
    bool fence(int timeoutMs);
    void read();

    struct Process;
    Process* process_;
    bool listening_ = false;
    int fences_ = 0;
    std::vector<std::string> fencesBack_;
    std::string pending_;
    std::vector<std::string> heard_;
};

} // namespace velmora::test
