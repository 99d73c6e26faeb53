/*
 * Builds a guide as a plain widget window. The constructor takes the texts and rows of the chosen
 * guide, lays them out in a two-column grid with texts on the left and clips on the right, and
 * puts that grid in a scroll area over the shared background. fromIdentifier is the way in by name
 * and leaves showing the window to its caller. The background is a single widget that moves to
 * whichever guide was shown last, so code that touches it must first check whose child it is.
 */
#include "app/setup/guides/TutorialWindowController.h"

#include "app/core/views/GlobalBackgroundImageView.h"
#include "app/core/views/LoopedVideoPlayerView.h"
#include "app/core/views/NamedColors.h"
#include "app/setup/guides/TutorialRow.h"
#include "platform/appkit/Application.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmora {

namespace {
struct GuideTexts {
    QString identifier;
    QString title;
    std::vector<TutorialRow> rows;
};

// The identifier serves as the window's object name and as the key fromIdentifier compares, so it
// must match the strings PlatformViewController passes. Meet leaves the switch and shares the
// final return, which gives every path a value.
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

// A card of 360 x 230 with curved corners and a soft shadow; the first two fade in. The shadow is cast by a
// plate under the clip, in the same place of the grid: an effect inside another effect's widget is drawn
// out of place, so the clip's fade may not sit in the shadow's widget.
LoopedVideoPlayerView* addLoopedVideo(QGridLayout* grid, int row, const QString& videoName, bool animated) {
    QWidget* content = grid->parentWidget();
    auto* plate = new QWidget(content);
    plate->setObjectName(QStringLiteral("stepCard"));
    plate->setFixedSize(360, 230);
    plate->setAttribute(Qt::WA_StyledBackground);
    // The rule applies by object name, so the name set above must stay "stepCard". Its radius of
    // 10 equals that of the clip's mask below; if they differed, the white plate would show at the
    // corners or the clip would stick out over them.
    plate->setStyleSheet(QStringLiteral("#stepCard { background: white; border-radius: 10px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(plate);
    shadow->setColor(QColor(0x12, 0x12, 0x14, 64));
    shadow->setBlurRadius(25);
    shadow->setOffset(0, 4);
    plate->setGraphicsEffect(shadow);
    grid->addWidget(plate, row, 1);
    auto* video = new LoopedVideoPlayerView(content);
    video->setObjectName(QStringLiteral("stepVideo"));
    video->setAccessibleName(videoName);
    // The size has to be fixed before the mask is made, because the mask is cut from rect().
    // Resizing the clip later would leave the old 360 x 230 outline in force.
    video->setFixedSize(plate->size());
    QPainterPath corners;
    corners.addRoundedRect(QRectF(video->rect()), 10, 10);
    video->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    // Both widgets share one grid cell. The clip was created after the plate under the same
    // parent, so it is stacked above it.
    grid->addWidget(video, row, 1);
    video->playVideo(videoName);
    if (animated) {
        auto* fade = new QGraphicsOpacityEffect(video);
        fade->setOpacity(0);
        video->setGraphicsEffect(fade);
        // No start value is given, so the animation begins at the effect's current opacity, the 0
        // set above, and reaches 1 after 700 milliseconds. It deletes itself when it stops.
        auto* animation = new QPropertyAnimation(fade, "opacity", video);
        animation->setDuration(700);
        animation->setEndValue(1.0);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    return video;
}

// The view controller's view: the guide under it is given the shared background picture each time it
// comes on screen, and the picture follows its size.
class GuideView : public QWidget {
protected:
    // Reparenting takes the picture away from any other guide that had it. Qt hides a widget when
    // its parent changes, so show() is needed each time, and lower() puts the picture behind the
    // scroll area, which is a child of this same view.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        QWidget* background = globalBackgroundImageView();
        background->setParent(this);
        background->setGeometry(rect());
        background->lower();
        background->show();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        QWidget* background = globalBackgroundImageView();
        // Another guide may hold the picture by now; without this check, resizing this window
        // would give the picture the wrong size over there.
        if (background->parentWidget() == this)
            background->setGeometry(rect());
    }
};

// The restart warning's own box: LemonYellow with corners of 10, its text upper-cased in it.
class RestartWarningBackground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(namedColor(QStringLiteral("LemonYellow")));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

QWidget* restartWarningBox(const QString& text, int width, QWidget* parent, QLabel** label) {
    // The text gets the box width less both side margins: 260 - 2 * 12 = 236. The label's height
    // is measured at that width, so the layout must use the same margin, and the font and word
    // wrap must be set before measuring. The label goes back to the caller through the last
    // parameter.
    constexpr int margin = 12;
    const int textWidth = width - 2 * margin;
    auto* box = new RestartWarningBackground(parent);
    box->setObjectName(QStringLiteral("restartWarningBackground"));
    box->setAccessibleName(QStringLiteral("Restart warning"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margin, 10, margin, 10);
    box->setFixedWidth(width);
    *label = new QLabel(text.toUpper(), box);
    (*label)->setObjectName(QStringLiteral("restartWarningText"));
    (*label)->setWordWrap(true);
    (*label)->setFont(QFont(QStringLiteral("TTHoves-Regular"), 13));
    (*label)->setStyleSheet(QStringLiteral("color: #121214;"));
    (*label)->setMinimumHeight((*label)->heightForWidth(textWidth));
    layout->addWidget(*label);
    return box;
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
    // The steps' texts beside their cards.
    constexpr int textsWidth = 260;
    // The title fills row 0 across both columns, so steps start at 1. That also makes row <= 2
    // below pick the first two steps for the fade.
    int row = 1;
    for (const TutorialRow& step : guideTexts.rows) {
        auto* texts = new QWidget(content);
        auto* column = new QVBoxLayout(texts);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        auto* label = new QLabel(step.id + QStringLiteral(". ") + step.title, texts);
        label->setObjectName(QStringLiteral("label%1").arg(step.id));
        label->setWordWrap(true);
        label->setFixedWidth(textsWidth);
        label->setFont(QFont(QStringLiteral("Teodor-Light"), 20));
        label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        // Wrapped whole: the row is as tall as the step's texts need.
        label->setMinimumHeight(label->heightForWidth(textsWidth));
        labels_.append(label);
        column->addWidget(label);
        // The two members hold one box, so a guide with several such steps would keep only the
        // last. Without any, they stay null, and callers must expect that.
        if (step.additionalText) {
            QLabel* warningText = nullptr;
            restartWarningBackground_ =
                restartWarningBox(*step.additionalText, textsWidth, texts, &warningText);
            restartWarningText_ = warningText;
            column->addWidget(restartWarningBackground_);
        }
        // A card is 230 high, often more than the texts need; the stretch takes up the rest and
        // keeps them at the top.
        column->addStretch();
        grid->addWidget(texts, row, 0);
        videos_.append(addLoopedVideo(grid, row, step.videoName, row <= 2));
        ++row;
    }
    auto* view = new GuideView;
    view->setObjectName(QStringLiteral("guideView"));
    auto* viewLayout = new QVBoxLayout(view);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(view);
    scroll->setObjectName(QStringLiteral("tutorialView"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    // The background picture shows through the scrolled steps.
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns this property on, so it must be switched off after that call,
    // or the content would paint over the picture.
    content->setAutoFillBackground(false);
    // The steps scroll down only: the window is as wide as a step.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewLayout->addWidget(scroll);
    window_->setCentralWidget(view);
    // A step needs 30 + 260 + 24 + 360 + 30 = 704 pixels across, which leaves 76 of the 780 for
    // the vertical scroll bar and slack. With the horizontal bar off, wider columns would be cut
    // off with no way to reach them.
    window_->resize(780, 700);
    platform::Application::shared().manageWindow(window_.get());
    window_->center();
}

TutorialWindowController::~TutorialWindowController() = default;

// The comparison is exact and case-sensitive. The window is built only after a match, so an
// unknown name costs no widgets.
std::unique_ptr<TutorialWindowController>
TutorialWindowController::fromIdentifier(const QString& identifier) {
    for (Guide guide : {Guide::zoom, Guide::teams, Guide::gmeet})
        if (texts(guide).identifier == identifier)
            return std::make_unique<TutorialWindowController>(guide);
    return nullptr;
}

} // namespace velmora
