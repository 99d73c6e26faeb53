#include "platform/appkit/StatusItem.h"

#include <QCursor>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace velmora::platform {

StatusItem::StatusItem(QObject* parent) : QObject(parent), tray_(std::make_unique<QSystemTrayIcon>()) {
    // A click on the icon opens its menu, the one way into the program once its windows are hidden; an
    // XEmbed tray gives only the right button's click to the menu by itself.
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && menu_ && !menu_->isVisible())
            menu_->popup(QCursor::pos());
    });
}

StatusItem::~StatusItem() = default;

bool StatusItem::isTrayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusItem::setImage(const QImage& image) {
    image_ = image;
    tray_->setIcon(QIcon(QPixmap::fromImage(image)));
}

void StatusItem::setMenu(QMenu* menu) {
    menu_ = menu;
    tray_->setContextMenu(menu);
}

bool StatusItem::show() {
    if (!isTrayAvailable())
        return false;
    tray_->show();
    return tray_->isVisible();
}

bool StatusItem::isShown() const {
    return tray_->isVisible();
}

} // namespace velmora::platform
