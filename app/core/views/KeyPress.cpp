#include "app/core/views/KeyPress.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QDialog>
#include <QHash>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QQuickItem>
#include <QTimer>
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
    bool eventFilter(QObject* watched, QEvent* event) override {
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

KeyPress::KeyPress(QObject* parent) : QObject(parent), release_(new QTimer(this)) {
    release_->setSingleShot(true);
    release_->setInterval(40);
    connect(release_, &QTimer::timeout, this, [this] {
        down_ = 0;
        if (control_ && control_->isEnabled() && control_->hasActiveFocus())
            press();
    });
}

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
        release_->stop();
        return false;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isPressKey(key) || !control_->isEnabled() || !control_->hasActiveFocus())
            return false;
        key->accept();
        if (release_->isActive()) {
            release_->stop();
            // Half of a repeat: the key is still down.
            if (key->key() == down_ && key->timestamp() == releasedAt_)
                return true;
            // A new press: the last was let go for good.
            press();
        }
        if (!key->isAutoRepeat())
            down_ = key->key();
        return true;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isPressKey(key))
            return false;
        key->accept();
        if (key->isAutoRepeat() || key->key() != down_)
            return true;
        if (key->timestamp() == 0) {
            down_ = 0;
            if (control_->isEnabled() && control_->hasActiveFocus())
                press();
            return true;
        }
        // The display sends a held key's repeat as a release and a press at one time; a busy program
        // may read them apart, and Qt then marks neither as a repeat.
        releasedAt_ = key->timestamp();
        release_->start();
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
