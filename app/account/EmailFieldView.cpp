/*
 * Validates an e-mail address as it is typed and tints the field while the text fails the check.
 * Each text change runs through isValidEmail, whose answer sets both the flag and the line edit's
 * style sheet. The container itself paints only the rounded white shape behind the field.
 */
#include "app/account/EmailFieldView.h"

#include "app/core/views/NamedColors.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace velmora {

EmailFieldView::EmailFieldView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("emailFieldView"));
    setAccessibleName(QStringLiteral("E-mail"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumHeight(36);
    emailField_ = new QLineEdit(this);
    emailField_->setObjectName(QStringLiteral("emailField"));
    emailField_->setAccessibleName(QStringLiteral("E-mail address"));
    emailField_->setPlaceholderText(QStringLiteral("E-mail"));
    emailField_->setFrame(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 4);
    layout->addWidget(emailField_);
    connect(emailField_, &QLineEdit::textChanged, this, &EmailFieldView::controlTextDidChange);
    // textChanged fires only on a change, so the first state is set by hand; empty text is no
    // valid address, so the field starts tinted.
    controlTextDidChange(QString());
}

bool EmailFieldView::isValidEmail(const QString& text) {
    // Each domain label has 1 to 63 characters (1 + 61 + 1) with no hyphen at either end. Dotted
    // parts are optional, so "a@b" passes.
    static const QRegularExpression pattern(
        QStringLiteral("^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
                       "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    // The whole text: "$" alone would also accept a line break at the end.
    return match.hasMatch() && match.capturedLength() == text.size();
}

void EmailFieldView::controlTextDidChange(const QString& text) {
    tinted_ = !isValidEmail(text);
    emailField_->setStyleSheet(tinted_ ? QStringLiteral("QLineEdit { background: rgba(255, 0, 0, 51); }")
                                       : QStringLiteral("QLineEdit { background: transparent; }"));
}

void EmailFieldView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The corners follow the height: 12 at the minimum height of 36.
    const qreal radius = height() / 3.0;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(path, namedColor(QStringLiteral("GreyscaleWhite")));
}

} // namespace velmora
