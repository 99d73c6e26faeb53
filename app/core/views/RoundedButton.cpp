/*
 * Styles a push button as a rounded capsule with upper-case text, in dark on light or the reverse
 * depending on isBlack. The constructor applies the whole look through setUp.
 */
#include "app/core/views/RoundedButton.h"

#include "app/core/views/NamedColors.h"

#include <QFontDatabase>
#include <QMouseEvent>

namespace velmora {

RoundedButton::RoundedButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setMouseTracking(true);
    setUp();
}

void RoundedButton::setUp() {
    setText(text().toUpper());
    const QColor tint = namedColor(isBlack ? "GreyscaleWhite" : "GreyscaleBlack");
    const QColor background = namedColor(isBlack ? "GreyscaleBlack" : "GreyscaleWhite");
    const int radius = height() / 2;
    // The colours are written into the style sheet as text, so a later change of isBlack shows
    // only after another setUp(). name() gives #rrggbb without alpha, which suffices as both
    // colours are opaque.
    setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background-color: %2; border: none; border-radius: "
                       "%3px; padding: 4px 16px; }")
            .arg(tint.name(), background.name())
            .arg(radius));
    // Without that family installed the button keeps its current font; size and weight are set
    // either way.
    QFont f = QFontDatabase::families().contains("TT Hoves") ? QFont("TT Hoves") : font();
    f.setPointSize(12);
    f.setWeight(QFont::Medium);
    setFont(f);
}

void RoundedButton::mouseMoveEvent(QMouseEvent* event) {
    // The hand stays once set, as it does for the other buttons of the application.
    setCursor(Qt::PointingHandCursor);
    QPushButton::mouseMoveEvent(event);
}

} // namespace velmora
