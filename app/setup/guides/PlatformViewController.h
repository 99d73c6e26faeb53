#pragma once

#include "app/setup/guides/TutorialWindowController.h"

#include <QString>
#include <memory>
#include <vector>

namespace velmora {

// The guide window's own controls, which the declarative selector replaces: each opens a guide in a
// window of its own. Every call opens a new window.
class PlatformViewController {
public:
    // Opens the guide of that identifier and remembers that the instructions were read; false, with
    // nothing written, for an identifier that names no guide.
    bool openTutorialWindow(const QString& identifier);
    bool didClickGmeetTutorial() { return openTutorialWindow(QStringLiteral("gmeetWindowController")); }
    bool didClickZoomTutorial() { return openTutorialWindow(QStringLiteral("zoomWindowController")); }
    bool didClickTeamsTutorial() { return openTutorialWindow(QStringLiteral("teamsWindowController")); }

    const std::vector<std::unique_ptr<TutorialWindowController>>& openWindows() const { return windows_; }

private:
    std::vector<std::unique_ptr<TutorialWindowController>> windows_;
};

} // namespace velmora
