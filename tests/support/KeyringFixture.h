#pragma once

namespace velmora::test {

// Runs gnome-keyring-daemon (secrets component only), unlocked with a test password, on this test
// process's private session bus, so that the real Secret Service answers keychain calls. Started once per
// process and stopped when the process ends.
class KeyringFixture {
public:
    // True once the daemon owns org.freedesktop.secrets on the session bus.
    static bool start();
};

} // namespace velmora::test
