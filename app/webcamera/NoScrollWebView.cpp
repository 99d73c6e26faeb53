#include "app/webcamera/NoScrollWebView.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QWheelEvent>

namespace velmora {

NoScrollWebView::NoScrollWebView(QWidget* parent) : QWebEngineView(parent) {}

bool NoScrollWebView::event(QEvent* e) {
    // The engine draws into a child widget that it creates when the page starts; that child receives the
    // wheel events, so watch every child.
    if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildPolished) {
        if (QObject* child = static_cast<QChildEvent*>(e)->child(); child && child->isWidgetType())
            child->installEventFilter(this);
    }
    if (e->type() == QEvent::Wheel) {
        passOn(e);
        return true;
    }
    return QWebEngineView::event(e);
}

bool NoScrollWebView::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Wheel) {
        passOn(e);
        return true;
    }
    return QWebEngineView::eventFilter(watched, e);
}

void NoScrollWebView::passOn(QEvent* e) {
    // Up the chain of parents until one takes it, as an unhandled wheel event would travel.
    auto* wheel = static_cast<QWheelEvent*>(e);
    for (QWidget* next = parentWidget(); next; next = next->parentWidget()) {
        QWheelEvent copy(next->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                         wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                         wheel->phase(), wheel->inverted(), wheel->source());
        copy.ignore();
        QCoreApplication::sendEvent(next, &copy);
        if (copy.isAccepted() || next->isWindow())
            return;
    }
}

} // namespace velmora
