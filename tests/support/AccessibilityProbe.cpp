#include "tests/support/AccessibilityProbe.h"

#include "tests/support/Wait.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gmock/gmock.h>
#include <set>

namespace velmora::test {

namespace {
const char* kScript = VELMORA_SOURCE_DIR "/tests/support/atspi_tree.py";

// Roles a person operates or reads; a container or filler needs no name of its own.
const std::set<std::string>& namedRoles() {
    static const std::set<std::string> roles = {
        "push button", "toggle button", "check box",       "radio button",   "combo box",
        "text",        "entry",         "password text",   "label",          "static",
        "link",        "menu item",     "slider",          "spin button",    "page tab",
        "list item",   "heading",       "check menu item", "radio menu item"};
    return roles;
}
} // namespace

bool AccessibilityProbe::enabled() {
    const char* on = std::getenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    return on && std::string(on) == "1";
}

namespace {
// What a shell command printed, without the trailing line break.
std::string outputOf(const char* command) {
    std::string out;
    if (FILE* f = popen(command, "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, f))
            out += buf;
        pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::string& busAddress() {
    static std::string address;
    return address;
}

bool busLauncherListed() {
    // NameHasOwner does not activate the launcher, which would start a second one meanwhile.
    return outputOf(
               "dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "
               "org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null")
               .find("true") != std::string::npos;
}
} // namespace

void AccessibilityProbe::startBusIfAsked() {
    const char* asked = std::getenv("VELMORA_TEST_ACCESSIBILITY");
    if (!asked || std::string(asked) != "1")
        return;
    // A bus launcher that sees a display publishes its bus on the display's root window, and Qt's bridge
    // and the reader both take that address before their own session's. Every test shares one display, so
    // another suite's launcher starting meanwhile would send this process and its reader to different
    // buses, where the registry never lists it. So the launcher starts here without the display, and the
    // reader is told its address outright (Qt 6.4's bridge stays off when given the address that way).
    std::system("env -u DISPLAY /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &");
    QElapsedTimer clock;
    clock.start();
    while (!busLauncherListed() && clock.elapsed() < 20000)
        QThread::msleep(20);
    const std::string reply = outputOf("dbus-send --session --print-reply=literal --dest=org.a11y.Bus "
                                       "/org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null");
    busAddress() = reply.substr(std::min(reply.find_first_not_of(' '), reply.size()));
    if (busAddress().empty())
        std::fprintf(stderr, "accessibility bus did not start\n");
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
}

void AccessibilityProbe::waitUntilActive(int timeoutMs) {
    if (!enabled())
        return;
    QElapsedTimer clock;
    clock.start();
    while (!QAccessible::isActive() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!QAccessible::isActive())
        std::fprintf(stderr, "accessibility did not become active\n");
}

namespace {
// Runs one of the reader scripts on this process's tree with the event loop running (this process answers
// the reader's questions meanwhile); gives its exit code, -1 when it did not run or end, and its output.
int runReader(const char* script, const QStringList& arguments, int timeoutMs, QByteArray* output) {
    QProcess reader;
    reader.setProcessChannelMode(QProcess::SeparateChannels);
    if (!busAddress().empty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), QString::fromStdString(busAddress()));
        reader.setProcessEnvironment(env);
    }
    QSignalSpy finished(&reader, &QProcess::finished);
    reader.start("/usr/bin/python3",
                 QStringList{QString::fromUtf8(script), QString::number(QCoreApplication::applicationPid())} +
                     arguments);
    if (!reader.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start the accessibility reader\n");
        return -1;
    }
    if (finished.isEmpty() && !finished.wait(scaledTimeout(timeoutMs))) {
        reader.kill();
        reader.waitForFinished(5000);
        std::fprintf(stderr, "accessibility reader timed out\n");
        return -1;
    }
    const QByteArray err = reader.readAllStandardError();
    if (reader.exitCode() != 0 && reader.exitCode() != 3)
        std::fprintf(stderr, "accessibility reader exited %d: %s\n", reader.exitCode(), err.constData());
    if (output)
        *output = reader.readAllStandardOutput();
    return reader.exitCode();
}

// One walk of the tree by the reader, with its further arguments if any; exit code 3 means the registry does
// not list this process yet, or none of the windows asked for.
int readOnce(std::vector<AccessibleNode>& nodes, int timeoutMs, const QStringList& arguments = {}) {
    QByteArray output;
    const int code = runReader(kScript, arguments, timeoutMs, &output);
    for (const QByteArray& line : output.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        nodes.push_back({o.value("role").toString().toStdString(), o.value("name").toString().toStdString(),
                         o.value("path").toString().toStdString(), o.value("showing").toBool()});
    }
    return code;
}
} // namespace

bool AccessibilityProbe::press(const std::string& role, const std::string& name, int timeoutMs) {
    // Until the registry lists the node; the press itself is sent once.
    return waitFor(
        [&] {
            return runReader(VELMORA_SOURCE_DIR "/tests/support/atspi_press.py",
                             {QString::fromStdString(role), QString::fromStdString(name)}, timeoutMs,
                             nullptr) == 0;
        },
        timeoutMs);
}

std::vector<AccessibleNode> AccessibilityProbe::readOwnWindows(const std::vector<std::string>& roles,
                                                               int timeoutMs) {
    // The reader takes the roles as one comma-separated argument.
    QStringList windowRoles;
    for (const std::string& role : roles)
        windowRoles << QString::fromStdString(role);
    std::vector<AccessibleNode> nodes;
    readOnce(nodes, timeoutMs, {windowRoles.join(u',')});
    return nodes;
}

std::vector<AccessibleNode> AccessibilityProbe::readOwnTree(int timeoutMs) {
    // The registry lists a process a moment after its bridge connects: read again until it does.
    QElapsedTimer clock;
    clock.start();
    std::vector<AccessibleNode> nodes;
    while (readOnce(nodes, timeoutMs) == 3 && clock.elapsed() < timeoutMs) {
        nodes.clear();
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return nodes;
}

std::vector<AccessibleNode> AccessibilityProbe::expectAllNamed(const std::vector<std::string>& names,
                                                               int timeoutMs) {
    std::vector<AccessibleNode> nodes;
    // A list's cell read while it is being built shows its role before its name: an unnamed control is
    // read again, and counts when the next reads still find one.
    int readsWithUnnamed = 0;
    waitFor(
        [&] {
            nodes = readOwnTree();
            if (nodes.empty())
                return false;
            for (const std::string& name : names)
                if (named(nodes, name).empty())
                    return false;
            return unnamed(nodes).empty() || ++readsWithUnnamed >= 3;
        },
        timeoutMs);
    if (nodes.empty()) {
        ADD_FAILURE() << "the accessibility registry does not list this process";
        return nodes;
    }
    EXPECT_THAT(unnamed(nodes), testing::IsEmpty()) << describe(unnamed(nodes));
    for (const std::string& name : names)
        EXPECT_THAT(named(nodes, name), testing::SizeIs(testing::Ge(1u))) << name << "\n" << describe(nodes);
    return nodes;
}

std::vector<AccessibleNode> AccessibilityProbe::unnamed(const std::vector<AccessibleNode>& nodes) {
    std::vector<AccessibleNode> out;
    for (const auto& n : nodes)
        if (n.showing && n.name.empty() && namedRoles().count(n.role))
            out.push_back(n);
    return out;
}

std::vector<AccessibleNode> AccessibilityProbe::named(const std::vector<AccessibleNode>& nodes,
                                                      const std::string& name) {
    std::vector<AccessibleNode> out;
    for (const auto& n : nodes)
        if (n.showing && n.name == name)
            out.push_back(n);
    return out;
}

std::string AccessibilityProbe::describe(const std::vector<AccessibleNode>& nodes) {
    std::string s;
    for (const auto& n : nodes)
        s += "  [" + n.role + "] \"" + n.name + "\" at " + n.path + (n.showing ? " SHOWING" : "") + "\n";
    return s;
}

struct FocusListener::Process {
    QProcess process;
    // Never shown; each marker the listener sends back is a child of its own name, so that a marker heard
    // late still names itself.
    QWidget markers;
};

FocusListener::FocusListener() : process_(new Process) {
    QProcess& p = process_->process;
    if (!busAddress().empty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), QString::fromStdString(busAddress()));
        p.setProcessEnvironment(env);
    }
    p.start("/usr/bin/python3", {QStringLiteral(VELMORA_SOURCE_DIR "/tests/support/atspi_focus.py"),
                                 QString::number(QCoreApplication::applicationPid())});
    const bool ready = waitFor(
        [&] {
            read();
            return std::find(heard_.begin(), heard_.end(), "ready") != heard_.end() ||
                   p.state() == QProcess::NotRunning;
        },
        60000);
    // The bridge sends only what some listener asked the registry for, and learns of this one a moment
    // later: markers go until one comes back.
    listening_ = ready && p.state() != QProcess::NotRunning && waitFor([&] { return fence(500); }, 60000);
    heard_.clear();
}

FocusListener::~FocusListener() {
    process_->process.kill();
    process_->process.waitForFinished(5000);
    delete process_;
}

void FocusListener::read() {
    pending_ += process_->process.readAllStandardOutput().toStdString();
    for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (line.rfind("focus ", 0) == 0)
            heard_.push_back(line.substr(6));
        else if (line.rfind("fence ", 0) == 0)
            fencesBack_.push_back(line.substr(6));
        else
            heard_.push_back(line);
    }
}

bool FocusListener::fence(int timeoutMs) {
    // What this process has still to announce of what already happened goes first.
    QCoreApplication::processEvents();
    const std::string marker = std::to_string(++fences_);
    auto* sent = new QWidget(&process_->markers);
    sent->setAccessibleName(QString::fromStdString(marker));
    sent->setAccessibleDescription(QStringLiteral("fence"));
    return waitFor(
        [&] {
            read();
            return std::find(fencesBack_.begin(), fencesBack_.end(), marker) != fencesBack_.end();
        },
        timeoutMs);
}

void FocusListener::clear() {
    heard();
    heard_.clear();
}

std::vector<std::string> FocusListener::heard() {
    if (listening_ && !fence(60000))
        ADD_FAILURE() << "the focus listener did not hear back from this process";
    return heard_;
}

} // namespace velmora::test
