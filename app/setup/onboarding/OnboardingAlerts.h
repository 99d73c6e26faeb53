#pragma once

#include <QString>

namespace velmora::onboarding {

// The refused-access alert: critical, "Preferences" and "Cancel". "Preferences" opens the settings address
// when it is one. Shown without blocking the caller.
void showPermissionDeniedAlert(const QString& message, const QString& settingsAddress);

// A warning alert with one "Ok" button, run modally; true when closed with that button.
bool showOkAlert(const QString& text);

// The standard defaults flag of the onboarding road.
void setDidPassOnboarding(bool passed);

} // namespace velmora::onboarding
