#pragma once

#include <QString>
#include <QStringList>

namespace velmora::deploymentsettings {

// The features that stay off without their settings in velmora.conf.
enum class Feature { looks, cameraPage, googleSignIn, faq, reportIssue };

// The settings a feature needs that are unset ("group/key"); all of them when the file cannot be read.
QStringList missingFor(Feature feature);
inline bool available(Feature feature) {
    return missingFor(feature).isEmpty();
}
// How the person reads the feature's name in the notice.
QString featureName(Feature feature);
// What the main window tells once about a missing, unreadable or incomplete settings file: which settings,
// which file and what stays off. Empty when every feature has its settings.
QString notice();
// The short note beside a control that stays off, naming the settings and the file.
QString offNote(Feature feature);

} // namespace velmora::deploymentsettings
