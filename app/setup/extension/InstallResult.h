#pragma once

#include <QString>
#include <optional>

namespace velmora {

// Outcome kinds of camera extension requests; the text value is the case name.
enum class InstallResult { info, failed, completed, willCompleteAfterReboot, replace, foundProperties };

QString rawValue(InstallResult result);
// Exactly the six case names give a case.
std::optional<InstallResult> installResultFromText(const QString& text);
// The text value capitalised word by word: "willCompleteAfterReboot" reads "Willcompleteafterreboot".
QString capitalizedRawValue(InstallResult result);

} // namespace velmora
