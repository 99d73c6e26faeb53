#include "app/core/views/KeyPress.h"

#include "platform/foundation/AnyReceiver.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QDialog>
#include <QHash>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QQuickItem>
#include <QtQml>

namespace velmora {

namespace {

bool isPressKey(const QKeyEvent* key) {
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    return key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// The repeats of a held key press nothing in a dialog: the key went down before it, or on a button that
// pressed at that first press. The display sends each repeat as a release and a press at one time; Qt
// marks the pair as a repeat only when it reads them together, which a window just opened (its focus
// events between the two) or a busy program does not always do.
class DialogRepeats : public QObject {
public:
    using QObject::QObject;
    VELMORA_ANY_RECEIVER bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        // The receiver is looked at last: Qt also sends keys (a Tab moving the focus) to objects that are
        // half destroyed.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!isPressKey(key))
            return false;
        if (event->type() == QEvent::KeyRelease) {
            if (!key->isAutoRepeat())
                released_.insert(key->key(), key->timestamp());
            return false;
        }
        const bool repeat = key->isAutoRepeat() ||
                            (key->timestamp() != 0 && released_.value(key->key(), 0) == key->timestamp());
        if (!repeat)
            return false;
        const auto* widget = qobject_cast<QWidget*>(watched);
        return widget && qobject_cast<QDialog*>(widget->window());
    }

private:
    // When each key was last let go, by the display's clock.
    QHash<int, quint64> released_;
};

} // namespace

KeyPress::KeyPress(QObject* parent) : QObject(parent) {}

void KeyPress::install() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    qmlRegisterType<KeyPress>("Velmora.Views", 1, 0, "KeyPress");
    QCoreApplication::instance()->installEventFilter(new DialogRepeats(QCoreApplication::instance()));
}

void KeyPress::componentComplete() {
    control_ = qobject_cast<QQuickItem*>(parent());
    if (!control_)
        return;
    control_->installEventFilter(this);
    // A screen reader's press on a Qt Quick Controls button goes through its Accessible object, as a plain
    // item's does: a view off screen holds those back (QuickContentVisibility), and the press is the keys'.
    if (control_->inherits("QQuickAbstractButton"))
        for (QObject* child : control_->children())
            if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
                connect(child, SIGNAL(pressAction()), this, SLOT(press()));
}

bool KeyPress::eventFilter(QObject* watched, QEvent* event) {
    if (watched != control_)
        return false;
    switch (event->type()) {
    case QEvent::FocusOut:
        down_ = held_ = 0;
        return false;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isPressKey(key) || !control_->isEnabled() || !control_->hasActiveFocus())
            return false;
        key->accept();
        if (key->isAutoRepeat())
            return true;
        // The other half of a repeat that Qt read apart from its release (the display sends both with one
        // time): the key is still held.
        if (key->timestamp() != 0 && key->key() == held_ && key->timestamp() == heldReleasedAt_)
            return true;
        held_ = 0;
        down_ = key->key();
        downAt_ = key->timestamp();
        return true;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isPressKey(key))
            return false;
        key->accept();
        if (key->isAutoRepeat())
            return true;
        if (key->key() == held_) {
            heldReleasedAt_ = key->timestamp();
            return true;
        }
        if (key->key() != down_)
            return true;
        // The display repeats a key only once it has been down a while: a release sooner than that is the
        // key let go, whatever comes with the same time after it (two presses typed in one millisecond).
        constexpr quint64 soonestRepeatMs = 100;
        if (key->timestamp() != 0 && key->timestamp() >= downAt_ + soonestRepeatMs) {
            held_ = key->key();
            heldReleasedAt_ = key->timestamp();
        }
        down_ = 0;
        if (control_->isEnabled() && control_->hasActiveFocus())
            press();
        return true;
    }
    default:
        return false;
    }
}

void KeyPress::press() {
    if (isSignalConnected(QMetaMethod::fromSignal(&KeyPress::activated))) {
        emit activated();
        return;
    }
    // Qt Quick Controls' buttons answer the accessible press only while an assistive technology is
    // active: they are clicked as the mouse does.
    if (control_->inherits("QQuickAbstractButton")) {
        if (control_->property("checkable").toBool()) {
            QMetaObject::invokeMethod(control_, "toggle");
            QMetaObject::invokeMethod(control_, "toggled");
        }
        QMetaObject::invokeMethod(control_, "clicked");
        return;
    }
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control_);
    QAccessibleActionInterface* actions = face ? face->actionInterface() : nullptr;
    if (!actions)
        return;
    const QStringList names = actions->actionNames();
    if (names.contains(QAccessibleActionInterface::pressAction()))
        actions->doAction(QAccessibleActionInterface::pressAction());
    else if (names.contains(QAccessibleActionInterface::toggleAction()))
        actions->doAction(QAccessibleActionInterface::toggleAction());
}

} // namespace velmora
