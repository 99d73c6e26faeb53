#pragma once

#include <QScrollArea>

namespace velmora {

// A scroll view that hands wheel events on to the view around it while its scrolling is switched off,
// so that an outer view scrolls instead. Without a view around it, the events are dropped.
class DisabledScrollView : public QScrollArea {
    Q_OBJECT
    Q_PROPERTY(bool scrollEnabled READ isScrollEnabled WRITE setScrollEnabled)
public:
    explicit DisabledScrollView(QWidget* parent = nullptr) : DisabledScrollView(true, parent) {}

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }

protected:
    DisabledScrollView(bool enabled, QWidget* parent);
    void wheelEvent(QWheelEvent* event) override;

private:
    bool scrollEnabled_;
};

} // namespace velmora
