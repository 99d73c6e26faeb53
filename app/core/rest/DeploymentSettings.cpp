/*
 * Works out which settings each feature lacks and puts that into words for the user. keysOf lists
 * the settings of a feature, missingFor keeps those that AppConfig does not have, and notice and
 * offNote build their sentences from the result. Nothing is remembered between calls, so each one
 * asks the shared AppConfig again.
 */
#include "app/core/rest/DeploymentSettings.h"

#include "app/core/rest/ApiEnvironment.h"
#include "platform/foundation/AppConfig.h"

#include <array>

namespace velmora::deploymentsettings {

namespace config = platform::config;
using platform::AppConfig;

namespace {
// notice walks this list in this order. A new Feature value has to be added here as well as to the
// switches below, or the notice will not mention it.
constexpr std::array allFeatures{Feature::looks, Feature::cameraPage, Feature::googleSignIn, Feature::faq,
                                 Feature::reportIssue};

// The looks need the keys of the current environment only: its base address, client id and secret,
// and the two guest tokens. The other features have fixed keys.
QStringList keysOf(Feature feature) {
    switch (feature) {
    case Feature::looks: {
        const int env = apiEnvironment();
        const QString base = env == 0   ? config::apiBaseAlternate
                             : env == 1 ? config::apiBasePreproduction
                                        : config::apiBaseProduction;
        return {base, config::apiClientId(env), config::apiClientSecret(env),
                config::apiGuestAccessToken(env), config::apiGuestRefreshToken(env)};
    }
    case Feature::cameraPage:
        return {config::webcameraPageAddress};
    case Feature::googleSignIn:
        return {config::googleClientId, config::googleAuthorizeUrl, config::googleTokenUrl};
    case Feature::faq:
        return {config::linksFaq};
    case Feature::reportIssue:
        return {config::linksSupportEmail};
    }
    // Reached only by a value outside the enum. An empty list means nothing is missing, so such a
    // feature would count as available.
    return {};
}

// Joins words as in a sentence: none gives an empty text, "a" stays "a", and "a", "b", "c" become
// "a, b and c".
QString joined(const QStringList& words) {
    if (words.size() < 2)
        return words.join(QString());
    return words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + words.last();
}
} // namespace

QStringList missingFor(Feature feature) {
    const AppConfig& settings = AppConfig::shared();
    QStringList missing;
    for (const QString& key : keysOf(feature))
        if (!settings.has(key))
            missing << key;
    return missing;
}

QString featureName(Feature feature) {
    switch (feature) {
    case Feature::looks:
        return QStringLiteral("the looks");
    case Feature::cameraPage:
        return QStringLiteral("the camera page");
    case Feature::googleSignIn:
        return QStringLiteral("GOOGLE sign-in");
    case Feature::faq:
        return QStringLiteral("VELMORA FAQ");
    case Feature::reportIssue:
        return QStringLiteral("Report an Issue");
    }
    return {};
}

// Collects the gaps of all features first, then picks one of three messages. A file that does not
// exist is reported before one that cannot be read, and the single keys are named only when the
// file was read, since otherwise the file itself is the problem.
QString notice() {
    QStringList offFeatures;
    QStringList keys;
    for (Feature feature : allFeatures) {
        const QStringList missing = missingFor(feature);
        if (missing.isEmpty())
            continue;
        offFeatures << featureName(feature);
        keys << missing;
    }
    if (offFeatures.isEmpty())
        return {};
    const AppConfig& settings = AppConfig::shared();
    const QString path = settings.filePath();
    const QString off = joined(offFeatures);
    if (!settings.fileExists())
        return QStringLiteral("VELMORA CAMERA is not set up: its settings file %1 does not exist. Until it "
                              "does, these stay off: %2.")
            .arg(path, off);
    // All texts go in through one arg call, which replaces the markers in a single pass, so a "%1"
    // inside the path or the error text is not taken for a marker.
    if (const QString problem = settings.readError(); !problem.isEmpty())
        return QStringLiteral(
                   "VELMORA CAMERA is not set up: its settings file %1 could not be read (%2). Until "
                   "it can, these stay off: %3.")
            .arg(path, problem, off);
    return QStringLiteral("Settings are missing in %1: %2. Until they are set, these stay off: %3.")
        .arg(path, keys.join(QStringLiteral(", ")), off);
}

QString offNote(Feature feature) {
    const QStringList missing = missingFor(feature);
    if (missing.isEmpty())
        return {};
    // One missing key gives "... is off: key is not set in ...", two give "key1 and key2 are not
    // set".
    return QStringLiteral("%1 is off: %2 %3 not set in %4.")
        .arg(featureName(feature), joined(missing),
             missing.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
             AppConfig::shared().filePath());
}

} // namespace velmora::deploymentsettings
