#pragma once

#include "platform/appkit/Window.h"

#include <QLabel>
#include <QList>
#include <QPointer>
#include <memory>

namespace velmora {

class LoopedVideoPlayerView;

// The window form of a guide (Zoom, Microsoft Teams or Google Meet): the title and the numbered steps, each
// with its looping clip in a card with curved corners, over the application's shared background picture. The
// declarative guide pages are the ones the guide window shows; these windows open from the platform
// controller's own actions.
class TutorialWindowController {
public:
    enum class Guide { zoom, teams, gmeet };

    explicit TutorialWindowController(Guide guide);
    ~TutorialWindowController();

    // "zoomWindowController", "teamsWindowController", "gmeetWindowController"; nothing for other names.
    static std::unique_ptr<TutorialWindowController> fromIdentifier(const QString& identifier);

    platform::Window* window() const { return window_.get(); }
    const QList<QLabel*>& stepLabels() const { return labels_; }
    const QList<LoopedVideoPlayerView*>& stepVideos() const { return videos_; }
    // Google Meet's box under its fourth step: the restart warning on LemonYellow. None in the other guides.
    QWidget* restartWarningBackground() const { return restartWarningBackground_; }
    QLabel* restartWarningText() const { return restartWarningText_; }

private:
    std::unique_ptr<platform::Window> window_;
    QPointer<QWidget> restartWarningBackground_;
    QPointer<QLabel> restartWarningText_;
    QList<QLabel*> labels_;
    QList<LoopedVideoPlayerView*> videos_;
};

} // namespace velmora
