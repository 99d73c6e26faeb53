#pragma once

class QQuickWidget;

namespace velmora {

// Ties a declarative view's content to whether the view is really on screen. Qt Quick keeps the items of
// a hidden QQuickWidget visible in their own right, so the accessibility bus goes on listing them as
// showing and a screen reader can still press them ("do action") behind a panel or window that is gone.
// While the view is hidden its root item is not visible and the items' accessible actions do nothing;
// shown again, both come back. Called once for each view, right after its source is set.
void followWidgetVisibility(QQuickWidget* view);

} // namespace velmora
