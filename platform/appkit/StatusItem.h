#pragma once

#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace velmora::platform {

// The application's item in the desktop's status area (system tray). Where the desktop offers no tray the
// item still exists with its menu, so the application runs on; isShown() then stays false.
class StatusItem : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    static bool isTrayAvailable();

    void setImage(const QImage& image);
    QImage image() const { return image_; }
    // The menu stays owned by the caller.
    void setMenu(QMenu* menu);
    QMenu* menu() const { return menu_; }

    // Shows the item when a tray exists; gives back whether it is shown.
    bool show();
    bool isShown() const;

private:
    std::unique_ptr<QSystemTrayIcon> tray_;
    QPointer<QMenu> menu_;
    QImage image_;
};

} // namespace velmora::platform
