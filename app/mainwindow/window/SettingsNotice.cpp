/*
 * Turns the text from deploymentsettings::notice() into a strip with a wrapping label and a button
 * that hides it. The constructor is private, so createIfNeeded() is the way in: it fetches the
 * text, stops on an empty one, logs it and passes it on. Dismissing hides the widget without
 * deleting it, so text() still answers afterwards.
 */
#include "app/mainwindow/window/SettingsNotice.h"

#include "app/core/rest/DeploymentSettings.h"
#include "platform/foundation/Log.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace velmora {

SettingsNotice* SettingsNotice::createIfNeeded(QWidget* parent) {
    const QString text = deploymentsettings::notice();
    if (text.isEmpty())
        return nullptr;
    Log::warning(QStringLiteral("SettingsNotice"), QStringLiteral("createIfNeeded"), {text});
    return new SettingsNotice(text, parent);
}

SettingsNotice::SettingsNotice(const QString& text, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("settingsNotice"));
    setAccessibleName(QStringLiteral("Settings notice"));
    setAutoFillBackground(true);
    // The id selector keeps the background and border on the strip itself. The label's dark colour
    // is fixed too, so it stays readable on the pale background under a dark desktop palette.
    setStyleSheet(QStringLiteral("#settingsNotice { background: #FFF4CE; border-bottom: 1px solid #E0C46C; }"
                                 "#settingsNotice QLabel { color: #1F1F1F; }"));
    label_ = new QLabel(text, this);
    label_->setObjectName(QStringLiteral("settingsNoticeText"));
    label_->setWordWrap(true);
    // The path and the setting names are there to be copied into an editor.
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Has to follow setTextInteractionFlags(), which sets a click-only focus policy for
    // keyboard-selectable text; this lets Tab reach the label as well.
    label_->setFocusPolicy(Qt::StrongFocus);
    label_->setAccessibleName(text);
    dismiss_ = new QPushButton(QStringLiteral("Dismiss"), this);
    dismiss_->setObjectName(QStringLiteral("settingsNoticeDismiss"));
    dismiss_->setAccessibleName(QStringLiteral("Dismiss settings notice"));
    connect(dismiss_, &QPushButton::clicked, this, &QWidget::hide);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(12);
    layout->addWidget(label_, 1);
    layout->addWidget(dismiss_, 0, Qt::AlignVCenter);
}

QString SettingsNotice::text() const {
    return label_->text();
}

} // namespace velmora
