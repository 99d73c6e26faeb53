#include "app/core/views/KeyPress.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QDialog>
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
// pressed at that first press.
class DialogRepeats : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto* widget = qobject_cast<QWidget*>(watched);
        return key->isAutoRepeat() && isPressKey(key) && widget && qobject_cast<QDialog*>(widget->window());
    }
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
    if (control_)
        control_->installEventFilter(this);
}

bool KeyPress::eventFilter(QObject* watched, QEvent* event) {
    if (watched != control_)
        return false;
    switch (event->type()) {
    case QEvent::FocusOut:
        down_ = 0;
        return false;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isPressKey(key) || !control_->isEnabled() || !control_->hasActiveFocus())
            return false;
        if (!key->isAutoRepeat())
            down_ = key->key();
        key->accept();
        return true;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isPressKey(key))
            return false;
        key->accept();
        if (key->isAutoRepeat() || key->key() != down_)
            return true;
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
