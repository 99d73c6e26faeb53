#pragma once

#include "platform/foundation/UserDefaults.h"

#include <memory>

namespace velmora::extension {

// The extension only reads the app-group suite that the application owns.
class SharedUserDefaults {
public:
    static std::unique_ptr<platform::UserDefaults> suite() {
        return platform::UserDefaults::suite(platform::UserDefaults::appGroupSuiteName());
    }
};

} // namespace velmora::extension
