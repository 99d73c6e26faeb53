#include "app/setup/guides/TutorialWindowController.h"

#include "app/core/views/LoopedVideoPlayerView.h"
#include "app/setup/guides/TutorialRow.h"
#include "platform/appkit/Application.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScrollArea>

namespace velmora {

namespace {
struct GuideTexts {
    QString identifier;
    QString title;
    std::vector<TutorialRow> rows;
};

GuideTexts texts(TutorialWindowController::Guide guide) {
    switch (guide) {
    case TutorialWindowController::Guide::zoom:
        return {"zoomWindowController", "Wear digital clothing in Zoom", TutorialRow::zoomRows()};
    case TutorialWindowController::Guide::teams:
        return {"teamsWindowController", "Wear digital clothing in MS Teams", TutorialRow::teamsRows()};
    case TutorialWindowController::Guide::gmeet:
        break;
    }
    return {"gmeetWindowController", "Wear digital clothing in Google Meet", TutorialRow::gmeetRows()};
}

// A card of 360 x 230 with curved corners and a soft shadow; the first two fade in.
LoopedVideoPlayerView* addLoopedVideo(QWidget* parent, const QString& videoName, bool animated) {
    auto* frame = new QWidget(parent);
    frame->setFixedSize(360, 230);
    auto* shadow = new QGraphicsDropShadowEffect(frame);
    shadow->setColor(QColor(0x12, 0x12, 0x14, 64));
    shadow->setBlurRadius(25);
    shadow->setOffset(0, 4);
    frame->setGraphicsEffect(shadow);
    auto* video = new LoopedVideoPlayerView(frame);
    video->setObjectName(QStringLiteral("stepVideo"));
    video->setAccessibleName(videoName);
    video->setGeometry(frame->rect());
    QPainterPath corners;
    corners.addRoundedRect(QRectF(frame->rect()), 10, 10);
    video->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    video->playVideo(videoName);
    if (animated) {
        auto* fade = new QGraphicsOpacityEffect(video);
        fade->setOpacity(0);
        video->setGraphicsEffect(fade);
        auto* animation = new QPropertyAnimation(fade, "opacity", video);
        animation->setDuration(700);
        animation->setEndValue(1.0);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    return video;
}
} // namespace

TutorialWindowController::TutorialWindowController(Guide guide)
    : window_(std::make_unique<platform::Window>()) {
    const GuideTexts guideTexts = texts(guide);
    window_->setObjectName(guideTexts.identifier);
    window_->setWindowTitle(guideTexts.title);
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(30, 30, 30, 30);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(24);
    auto* title = new QLabel(guideTexts.title, content);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setFont(QFont(QStringLiteral("Teodor-Light"), 35));
    title->setWordWrap(true); // the longest title is wider than the window
    grid->addWidget(title, 0, 0, 1, 2);
    int row = 1;
    for (const TutorialRow& step : guideTexts.rows) {
        QString text = step.id + QStringLiteral(". ") + step.title;
        if (step.additionalText)
            text += QStringLiteral("\n\n") + step.additionalText->toUpper();
        auto* label = new QLabel(text, content);
        label->setObjectName(QStringLiteral("label%1").arg(step.id));
        label->setWordWrap(true);
        label->setFixedWidth(260);
        label->setFont(QFont(QStringLiteral("Teodor-Light"), 20));
        label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        labels_.append(label);
        grid->addWidget(label, row, 0);
        videos_.append(addLoopedVideo(content, step.videoName, row <= 2));
        grid->addWidget(videos_.last()->parentWidget(), row, 1);
        ++row;
    }
    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    // The steps scroll down only: the window is as wide as a step.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    window_->setCentralWidget(scroll);
    window_->resize(780, 700);
    platform::Application::shared().manageWindow(window_.get());
    window_->center();
}

TutorialWindowController::~TutorialWindowController() = default;

std::unique_ptr<TutorialWindowController>
TutorialWindowController::fromIdentifier(const QString& identifier) {
    for (Guide guide : {Guide::zoom, Guide::teams, Guide::gmeet})
        if (texts(guide).identifier == identifier)
            return std::make_unique<TutorialWindowController>(guide);
    return nullptr;
}

} // namespace velmora
