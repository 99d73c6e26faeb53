#include "app/mainwindow/window/StartWearingPopoverController.h"

#include "app/core/rest/AmplitudeAgent.h"
#include "app/core/views/AppFonts.h"
#include "app/core/views/NamedColors.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/AnyReceiver.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <algorithm>

namespace velmora {

StartWearingPopoverController::StartWearingPopoverController(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("startWearingPopover"));
    setAccessibleName(QStringLiteral("Start wearing"));
    setWindowTitle(QStringLiteral("Start wearing"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(360, 330);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    titleLabel_ = new QLabel(QStringLiteral("Wear your look in a video call"), this);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    titleLabel_->setAccessibleName(titleLabel_->text());
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setWordWrap(true);
    peopleImageView_ = new QLabel(this);
    peopleImageView_->setObjectName(QStringLiteral("peopleImageView"));
    peopleImageView_->setAccessibleName(QStringLiteral("Preview"));
    peopleImageView_->setFixedSize(320, 180);
    startButton_ = new QPushButton(QStringLiteral("Start wearing"), this);
    startButton_->setObjectName(QStringLiteral("startWearingButton"));
    startButton_->setAccessibleName(startButton_->text());
    startButton_->setCursor(Qt::PointingHandCursor);
    startButton_->setFixedHeight(44);
    startButton_->setStyleSheet(QStringLiteral(
        "QPushButton { background: #1C1C1E; color: white; border-radius: 22px; font-size: 15px; }"));
    connect(startButton_, &QPushButton::clicked, this, &StartWearingPopoverController::didClickStartWearing);
    layout->addWidget(titleLabel_);
    layout->addWidget(peopleImageView_, 0, Qt::AlignHCenter);
    layout->addWidget(startButton_);
    viewDidLoad();
    // A tool window rather than a pop-up: screen readers list it among the application's windows.
    qApp->installEventFilter(this);
}

void StartWearingPopoverController::viewDidLoad() {
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, namedColor(QStringLiteral("GreyscaleWhite")));
    setPalette(palette);
    titleLabel_->setFont(appfonts::font(QStringLiteral("Teodor-Light"), 20));
    // Only the video shows in the preview area; a missing clip leaves it empty.
    peopleImageView_->setPixmap(QPixmap());
    peopleImageView_->setStyleSheet(QStringLiteral("background: transparent;"));
    videoView_ = new LoopedVideoPlayerView(peopleImageView_);
    videoView_->setGeometry(peopleImageView_->rect());
    videoView_->playVideo(QStringLiteral("CallPopover.mp4"));
}

VELMORA_ANY_RECEIVER bool StartWearingPopoverController::eventFilter(QObject* watched, QEvent* event) {
    // Transient: a press anywhere else in the application closes it.
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() != this)
            closeLater();
    }
    // While it shows it has the keyboard: Enter and Escape typed into the window under it (made active
    // in between by a page load or the window manager) are its own. The window's Escape shortcut is held
    // off for it.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) && anchor_ &&
        isVisible() && !closing_) {
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ours =
            key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (ours && widget && widget->window() == anchor_->window() &&
            !(key->modifiers() & ~Qt::KeypadModifier)) {
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                keyPressEvent(key);
                takeKeyboard();
            }
            return true;
        }
    }
    // It belongs to its anchor's window: it goes where that window goes and leaves with it.
    if (anchor_ && (watched == anchor_ || watched == anchor_->window())) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            placeAtAnchor();
            break;
        case QEvent::Hide:
            closeLater();
            break;
        case QEvent::WindowStateChange:
            if (anchor_->window()->isMinimized())
                closeLater();
            break;
        case QEvent::WindowActivate:
            // The window under it was made active without a click there (a click closes the popover): a
            // page load brings its window to the front, the window manager may hand it back. The popover
            // keeps the keyboard while it shows.
            if (watched == anchor_->window() && isVisible())
                QMetaObject::invokeMethod(this, &StartWearingPopoverController::takeKeyboard,
                                          Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool StartWearingPopoverController::event(QEvent* event) {
    // Qt hands a tool window's keys to its parent window's shortcuts, where Escape puts away the main
    // window's panels; the popover takes its Escape for itself.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void StartWearingPopoverController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // A push button outside a dialog takes only Space; Enter and Return press the focused one, as in the
    // application's other windows.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget()); button && button->isEnabled()) {
            button->animateClick();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void StartWearingPopoverController::closeLater() {
    closing_ = true;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void StartWearingPopoverController::didClickStartWearing() {
    AmplitudeAgent::shared().trackEvent(QStringLiteral("desktop_start_wearing_click"));
    if (didClickButton)
        didClickButton();
}

void StartWearingPopoverController::showRelativeTo(QWidget* anchor) {
    anchor_ = anchor;
    placeAtAnchor();
    show();
    takeKeyboard();
}

void StartWearingPopoverController::takeKeyboard() {
    if (!isVisible() || closing_)
        return;
    // Key at once, so that Escape and Enter reach it; not while the person is in another program.
    platform::Application::shared().makeKey(this);
    startButton_->setFocus(Qt::ActiveWindowFocusReason);
}

void StartWearingPopoverController::placeAtAnchor() {
    if (!anchor_)
        return;
    const QPoint anchorTopRight = anchor_->mapToGlobal(QPoint(anchor_->width() - 130, 0));
    const QRect anchorFrame(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    QScreen* screen = QGuiApplication::screenAt(anchorFrame.center());
    if (!screen)
        screen = anchor_->screen();
    move(placement(QPoint(anchorTopRight.x() - width() / 2, anchorTopRight.y() - height() - 20), size(),
                   anchorFrame, screen ? screen->availableGeometry() : QRect()));
}

QPoint StartWearingPopoverController::placement(QPoint wanted, QSize size, const QRect& anchor,
                                                const QRect& free) {
    if (!free.isValid())
        return wanted;
    // No room above the anchor (a short window, a large scale): below it when there is room there, else as
    // high as the screen's free area lets it, over the anchor.
    if (wanted.y() < free.top() && anchor.bottom() + 20 + size.height() <= free.bottom())
        wanted.setY(anchor.bottom() + 1 + 20);
    const int right = std::max(free.left(), free.right() + 1 - size.width());
    const int bottom = std::max(free.top(), free.bottom() + 1 - size.height());
    return QPoint(std::clamp(wanted.x(), free.left(), right), std::clamp(wanted.y(), free.top(), bottom));
}

} // namespace velmora
