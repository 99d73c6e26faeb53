#include "tests/support/TestEnvironment.h"

#include "tests/support/EndWithTest.h"
#include "tests/support/FakeOpener.h"

#include "platform/foundation/ProcessHandle.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <pthread.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmora::test {

namespace {
std::string rootDir;
std::string address;
pid_t busPid = 0;
// The bus daemon forks away from us: its id with its start time names it, since a leftover's end may have
// ended it already and another process may hold the id by then.
unsigned long long busStarted = 0;

std::string readLine(FILE* f) {
    char buf[1024];
    if (!fgets(buf, sizeof buf, f))
        return {};
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Every process started for this test (programs, daemons, services the bus activated) carries the test's
// runtime folder in its environment: that is how the leftovers are found, whoever started them.
bool carriesThisTest(pid_t pid) {
    const std::string marker = "XDG_RUNTIME_DIR=" + rootDir + "/runtime";
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string env((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < env.size()) {
        size_t end = env.find('\0', start);
        if (end == std::string::npos)
            end = env.size();
        if (env.compare(start, end - start, marker) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Each held before it is asked again whether it carries the mark, so that a signal never reaches a process
// of another test that took the id of one of ours after it ended.
std::vector<platform::ProcessHandle> processesOfThisTest() {
    std::vector<platform::ProcessHandle> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
        if (pid == getpid() || !carriesThisTest(pid))
            continue;
        if (platform::ProcessHandle held = platform::ProcessHandle::open(pid, carriesThisTest); held.held())
            found.push_back(std::move(held));
    }
    return found;
}

// Ends what the test left running, so that nothing outlives it or holds the test runner's output open.
void endLeftovers() {
    std::vector<platform::ProcessHandle> left = processesOfThisTest();
    for (const platform::ProcessHandle& process : left)
        process.signal(SIGTERM);
    const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (const platform::ProcessHandle& process : left) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(give - std::chrono::steady_clock::now());
        if (!process.waitEnded(int(std::max<long long>(0, wait.count()))))
            process.signal(SIGKILL);
    }
    // What they started meanwhile.
    for (const platform::ProcessHandle& process : processesOfThisTest())
        process.signal(SIGKILL);
}

// Makes the shared plugin cache if it is not there yet, under a lock: processes that start together wait for
// the one that scans instead of each scanning too. GStreamer itself writes the file anew, whole, when a
// plugin changed.
void makeGStreamerRegistry(const char* path) {
    if (!path || !*path)
        return;
    const std::string lockPath = std::string(path) + ".lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0)
        return;
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (::access(path, R_OK) != 0) {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char program[] = "gst-inspect-1.0";
        char plugin[] = "coreelements";
        char* argv[] = {program, plugin, nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, program, &files, nullptr, argv, environ) == 0)
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        posix_spawn_file_actions_destroy(&files);
    }
    ::close(lock);
}

void startBus() {
    // --fork makes the daemon print its address and pid and leave us its pipe. Its error output (which
    // the services it starts inherit) does not go to the test runner's pipe.
    FILE* f = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (!f)
        throw std::runtime_error("cannot start dbus-daemon");
    address = readLine(f);
    busPid = static_cast<pid_t>(std::atoi(readLine(f).c_str()));
    busStarted = platform::ProcessHandle::startTime(busPid);
    pclose(f);
    if (address.empty())
        throw std::runtime_error("dbus-daemon printed no address");
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}
// The hang report reads only what is prepared here beforehand and writes with write(2): by the time it
// runs, another thread may hold the allocator's or stdio's lock for good (a process stuck in abort).
char runningNames[2][512] = {"(between cases)", "(between cases)"};
std::atomic<int> runningIndex{0};
std::vector<std::string> gdbArguments;
std::vector<char*> gdbArgv;

void setRunning(const std::string& name) {
    const int next = 1 - runningIndex.load();
    const size_t length = std::min(name.size(), sizeof runningNames[next] - 1);
    std::memcpy(runningNames[next], name.data(), length);
    runningNames[next][length] = '\0';
    runningIndex.store(next);
}

void installEndingSignalReport();

class RunningCase : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& info) override {
        setRunning(std::string(info.test_suite_name()) + "." + info.name());
        // Again for each case: the web engine sets these signals back to their defaults as it starts.
        installEndingSignalReport();
    }
    void OnTestEnd(const testing::TestInfo&) override { setRunning("(between cases)"); }
};

void followRunningCase() {
    static bool following = false;
    if (!following)
        testing::UnitTest::GetInstance()->listeners().Append(new RunningCase);
    following = true;
}

void say(const char* text) {
    for (size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= size_t(n);
    }
}

void reportHang(const char* seconds) {
    say("\n");
    say(runningNames[runningIndex.load()]);
    say(" still runs after ");
    say(seconds);
    say(" s, close to its time limit. Its threads:\n");
    // Spawned, not forked: the sanitizers' fork takes their allocator locks first.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, STDERR_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t gdb = 0;
    int status = 0;
    const bool gotStacks = posix_spawnp(&gdb, "timeout", &files, nullptr, gdbArgv.data(), environ) == 0 &&
                           waitpid(gdb, &status, 0) == gdb && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&files);
    if (!gotStacks)
        say("(no stacks: gdb could not read this process)\n");
}
void sayNumber(long long n) {
    char digits[24];
    char* at = digits + sizeof digits;
    *--at = '\0';
    const bool negative = n < 0;
    unsigned long long u =
        negative ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    do {
        *--at = char('0' + u % 10);
        u /= 10;
    } while (u > 0);
    if (negative)
        *--at = '-';
    say(at);
}

// Reads /proc/<pid>/<what> into `buffer` with the calls a signal handler may make; its NULs become spaces.
size_t readProcFile(pid_t pid, const char* what, char* buffer, size_t size) {
    char path[64] = "/proc/";
    char digits[24];
    char* at = digits + sizeof digits;
    *--at = '\0';
    unsigned long u = static_cast<unsigned long>(pid);
    do {
        *--at = char('0' + u % 10);
        u /= 10;
    } while (u > 0);
    std::strcat(path, at);
    std::strcat(path, "/");
    std::strcat(path, what);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t got = 0;
    while (got + 1 < size) {
        const ssize_t n = ::read(fd, buffer + got, size - 1 - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    while (got > 0 && (buffer[got - 1] == '\0' || buffer[got - 1] == '\n'))
        --got;
    for (size_t i = 0; i < got; ++i)
        if (buffer[i] == '\0')
            buffer[i] = ' ';
    buffer[got] = '\0';
    return got;
}

// "process 123 (its command line)", and the same of its parent, which is who ran a bare `kill`.
void sayProcess(pid_t pid, int depth) {
    say("process ");
    sayNumber(pid);
    char text[1024];
    say(" (");
    say(readProcFile(pid, "cmdline", text, sizeof text) > 0 ? text : "gone, or a kernel thread");
    say(")");
    if (depth == 0 || readProcFile(pid, "stat", text, sizeof text) == 0)
        return;
    // The parent's id is the second field after the last ')', the state the first.
    const char* field = std::strrchr(text, ')');
    if (!field || !(field = std::strchr(field + 2, ' ')))
        return;
    const pid_t parent = static_cast<pid_t>(std::atol(field + 1));
    if (parent <= 0)
        return;
    say(", started by ");
    sayProcess(parent, depth - 1);
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

// Says in the case's own output who ended it, then ends as the signal would have.
void onEndingSignal(int signal, siginfo_t* info, void*) {
    say("\n");
    say(runningNames[runningIndex.load()]);
    say(": this test process (");
    sayNumber(getpid());
    say(") ends by ");
    say(signalName(signal));
    if (info && (info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL)) {
        say(" from ");
        sayProcess(info->si_pid, 2);
        say(", user ");
        sayNumber(info->si_uid);
    } else if (info) {
        say(" from the kernel (code ");
        sayNumber(info->si_code);
        say(")");
    }
    say("\n");
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

void installEndingSignalReport() {
    struct sigaction report {};
    report.sa_sigaction = onEndingSignal;
    report.sa_flags = SA_SIGINFO;
    sigemptyset(&report.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction now {};
        // A signal this process was started ignoring stays ignored, as a shell's `nohup` asks.
        if (sigaction(signal, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
            now.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &report, nullptr);
    }
}
} // namespace

void TestEnvironment::reportEndingSignals() {
    followRunningCase();
    installEndingSignalReport();
}

void TestEnvironment::watchForHang(int& argc, char** argv) {
    int timeout = 0;
    const std::string option = "--hang-report-before=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind(option, 0) == 0)
            timeout = std::atoi(argv[i] + option.size());
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    if (timeout <= 0)
        return;
    followRunningCase();
    // gdb, a child of this process, may read it where the kernel asks for that.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
    const int at = std::max(timeout - std::max(15, timeout / 10), timeout / 2);
    // The main thread's outermost frames come last: inside nested event loops its first thirty never reach
    // the case's own step that waits.
    gdbArguments = {"timeout",
                    "90",
                    "gdb",
                    "-p",
                    std::to_string(getpid()),
                    "-batch",
                    "-nx",
                    "-ex",
                    "set pagination off",
                    "-ex",
                    "thread apply all bt 30",
                    "-ex",
                    "thread apply 1 bt -40"};
    for (std::string& argument : gdbArguments)
        gdbArgv.push_back(argument.data());
    gdbArgv.push_back(nullptr);
    static const std::string seconds = std::to_string(at);
    std::thread([at] {
        std::this_thread::sleep_for(std::chrono::seconds(at));
        reportHang(seconds.c_str());
    }).detach();
}

void TestEnvironment::startDisplay() {
    int ready[2];
    if (pipe(ready) != 0)
        throw std::runtime_error("cannot make a pipe for the display server");
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("cannot start the display server");
    if (pid == 0) {
        // Ends with the test process, whichever way that ends (the GUI tests leave by _Exit).
        endWithParent(parent);
        close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
        if (FILE* quiet = freopen("/dev/null", "w", stderr); !quiet)
            _exit(1);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
               "1920x1080x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    // The server writes its display number once it takes connections.
    std::string number;
    char c = 0;
    while (read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("the display server did not start (is Xvfb installed?)");
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // Its own server asks no cookie; one for the shared display would not match.
    unsetenv("XAUTHORITY");
}

void TestEnvironment::setUp() {
    char tmpl[] = "/tmp/velmora-test-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("cannot create a test folder");
    rootDir = tmpl;
    for (const char* sub : {"home", "config", "data", "cache", "runtime"})
        std::filesystem::create_directories(rootDir + "/" + sub);
    std::filesystem::permissions(rootDir + "/runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    setenv("HOME", (rootDir + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (rootDir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (rootDir + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (rootDir + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (rootDir + "/runtime").c_str(), 1);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    // GStreamer's plugin cache lives in the cache folder, new in every test: each process would scan every
    // plugin again (seconds on a busy machine, minutes on a loaded one). One cache per build is shared
    // instead, made before the first case (tests/CMakeLists.txt) or else by the first process here.
    setenv("GST_REGISTRY", VELMORA_BINARY_DIR "/tests/gstreamer-registry.bin", 0);
    makeGStreamerRegistry(std::getenv("GST_REGISTRY"));
    // Before the bus: the services it starts inherit the PATH too.
    guardTheDesktopsOpeners(QString::fromStdString(rootDir + "/openers"));
    startBus();
}

void TestEnvironment::tearDown() {
    if (!rootDir.empty())
        endLeftovers();
    if (busPid > 0 && busStarted != 0) {
        platform::ProcessHandle::open(busPid, [](pid_t pid) {
            return platform::ProcessHandle::startTime(pid) == busStarted;
        }).signal(SIGTERM);
        busPid = 0;
    }
    if (!rootDir.empty() && !std::getenv("VELMORA_KEEP_TEST_FILES")) {
        std::error_code ec;
        std::filesystem::remove_all(rootDir, ec);
    }
}

std::string TestEnvironment::root() {
    return rootDir;
}
std::string TestEnvironment::busAddress() {
    return address;
}

} // namespace velmora::test
