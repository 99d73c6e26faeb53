#include "tests/support/TestEnvironment.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test {

namespace {
std::string rootDir;
std::string address;
pid_t busPid = 0;

std::string readLine(FILE* f) {
    char buf[1024];
    if (!fgets(buf, sizeof buf, f))
        return {};
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

void startBus() {
    // --fork makes the daemon print its address and pid and leave us its pipe.
    FILE* f = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!f)
        throw std::runtime_error("cannot start dbus-daemon");
    address = readLine(f);
    busPid = static_cast<pid_t>(std::atoi(readLine(f).c_str()));
    pclose(f);
    if (address.empty())
        throw std::runtime_error("dbus-daemon printed no address");
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}
} // namespace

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
    startBus();
}

void TestEnvironment::tearDown() {
    if (busPid > 0) {
        kill(busPid, SIGTERM);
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
