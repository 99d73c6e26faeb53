#include "app/core/views/QuickContentVisibility.h"

#include "app/core/views/KeyPress.h"
#include "app/core/views/QuickViewFocus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWidget>

namespace velmora {

namespace {

// Every view of ours comes through here: how their controls take the keyboard, and how a screen reader hears
// that, is set before the first loads.
void installKeyboardRules() {
    KeyPress::install();
    announceFocusInsideQuickViews();
}
Q_COREAPP_STARTUP_FUNCTION(installKeyboardRules)

// The object behind each item's `Accessible` properties; its press, toggle and value signals are what a
// screen reader's action runs.
bool isAccessibleAttached(const QObject* object) {
    return qstrcmp(object->metaObject()->className(), "QQuickAccessibleAttached") == 0;
}

void blockActions(QQuickItem* item, bool block) {
    for (QObject* child : item->children())
        if (isAccessibleAttached(child))
            child->blockSignals(block);
    for (QQuickItem* childItem : item->childItems())
        blockActions(childItem, block);
}

class WidgetVisibilityFollower : public QObject {
public:
    explicit WidgetVisibilityFollower(QQuickWidget* view) : QObject(view), view_(view) {
        view->installEventFilter(this);
        // The source may still be loading: its root follows once it is there.
        connect(view, &QQuickWidget::statusChanged, this, [this] { apply(); });
        apply();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        // Before the view's own handling: shown, the content is visible for the first frame it draws.
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            apply();
        return false;
    }

private:
    void apply() {
        QQuickItem* root = view_ ? view_->rootObject() : nullptr;
        if (!root)
            return;
        const bool onScreen = view_->isVisible();
        // Items made while hidden (delegates of a list) are caught the next time it hides or shows.
        blockActions(root, !onScreen);
        root->setVisible(onScreen);
    }

    QPointer<QQuickWidget> view_;
};

} // namespace

void followWidgetVisibility(QQuickWidget* view) {
    if (view)
        new WidgetVisibilityFollower(view);
}

} // namespace velmora
