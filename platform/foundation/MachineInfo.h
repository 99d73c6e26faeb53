#pragma once

#include <QString>

namespace velmora::platform {

// The kernel's identification of the machine (uname(2)).
class MachineInfo {
public:
    // The machine name, as "x86_64" or "aarch64"; empty when uname fails.
    static QString machineName();
    // Whether the machine counts as Apple silicon: its name is "arm64" or "aarch64".
    static bool isAppleSilicon(const QString& machine = machineName());
};

} // namespace velmora::platform
