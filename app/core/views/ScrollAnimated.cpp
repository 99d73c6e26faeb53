/*
 * Moves both scroll bars of a view to a target position in parallel, with an animation group that
 * belongs to the view.
 */
#include "app/core/views/ScrollAnimated.h"

#include <QAbstractScrollArea>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollBar>

namespace velmora {

void scrollAnimated(QAbstractScrollArea* view, QPoint to, double durationSeconds) {
    auto* group = new QParallelAnimationGroup(view);
    const int ms = static_cast<int>(durationSeconds * 1000);
    for (auto [bar, value] :
         {std::pair{view->horizontalScrollBar(), to.x()}, std::pair{view->verticalScrollBar(), to.y()}}) {
        // With no start value set, the animation begins at the bar's current value.
        auto* animation = new QPropertyAnimation(bar, "value", group);
        animation->setDuration(ms);
        animation->setEndValue(value);
        group->addAnimation(animation);
    }
    // The group deletes itself and its animations when it ends.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace velmora
