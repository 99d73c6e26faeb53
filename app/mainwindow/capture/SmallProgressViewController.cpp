/*
 * Builds a fixed-size, frameless dialog with an endless progress bar above one line of text. The
 * owner sets the text, presents the sheet over its window and later dismisses it, which also
 * destroys it, so one sheet serves one wait.
 */
#include "app/mainwindow/capture/SmallProgressViewController.h"

#include "app/core/views/AppFonts.h"

#include <QVBoxLayout>

namespace velmora {

SmallProgressViewController::SmallProgressViewController(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("smallProgressViewController"));
    setAccessibleName(QStringLiteral("Progress"));
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    setFixedSize(320, 120);
    setStyleSheet(
        QStringLiteral("QDialog { background: #FFFFFF; border: 1px solid #D8D8D8; border-radius: 8px; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    progressIndicator_ = new QProgressBar(this);
    progressIndicator_->setObjectName(QStringLiteral("progressIndicator"));
    progressIndicator_->setAccessibleName(QStringLiteral("In progress"));
    // A range of nothing makes the bar run without end: the spinner.
    progressIndicator_->setRange(0, 0);
    progressIndicator_->setTextVisible(false);
    progressIndicator_->setFixedHeight(10);
    progressLabel_ = new QLabel(this);
    progressLabel_->setObjectName(QStringLiteral("progressLabel"));
    progressLabel_->setAlignment(Qt::AlignCenter);
    progressLabel_->setFont(appfonts::font(QStringLiteral("TTHoves-Regular"), 15));
    progressLabel_->setWordWrap(true);
    layout->addStretch();
    layout->addWidget(progressIndicator_);
    layout->addWidget(progressLabel_);
    layout->addStretch();
}

void SmallProgressViewController::setProgressText(const QString& value) {
    text = value;
    // The guarded pointer is null once the label is destroyed; `text` still keeps the value then.
    if (progressLabel_) {
        progressLabel_->setText(value);
        progressLabel_->setAccessibleName(value);
    }
}

void SmallProgressViewController::presentAsSheet() {
    if (QWidget* host = parentWidget()) {
        QRect frame(QPoint(0, 0), size());
        const QRect hostFrame = host->window()->geometry();
        // Centres the sheet across the window, its top edge about 40 pixels below the window's
        // top: at 120 high, its centre lies at top + 60 + 40.
        frame.moveCenter(QPoint(hostFrame.center().x(), hostFrame.top() + frame.height() / 2 + 40));
        move(frame.topLeft());
    }
    open();
}

void SmallProgressViewController::dismiss() {
    hide();
    // Deletion waits for the event loop, so a slot of the sheet may call this; the owner must not
    // use it afterwards.
    deleteLater();
}

} // namespace velmora
