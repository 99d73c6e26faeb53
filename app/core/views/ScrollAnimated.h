#pragma once

#include <QPoint>

class QAbstractScrollArea;

namespace velmora {

// Scrolls the content to the point over the given time; the scroll bars follow.
void scrollAnimated(QAbstractScrollArea* view, QPoint to, double durationSeconds);

} // namespace velmora
