/*
 * Asks uname for the machine name and compares such names with the two ARM spellings.
 */
#include "platform/foundation/MachineInfo.h"

#include <sys/utsname.h>

namespace velmora::platform {

QString MachineInfo::machineName() {
    struct utsname name {};
    if (uname(&name) != 0)
        return {};
    return QString::fromLatin1(name.machine);
}

// The comparison is exact and case-sensitive, so an empty name gives false.
bool MachineInfo::isAppleSilicon(const QString& machine) {
    return machine == QLatin1String("arm64") || machine == QLatin1String("aarch64");
}

} // namespace velmora::platform
