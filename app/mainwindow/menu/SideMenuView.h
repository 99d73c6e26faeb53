#pragma once

#include "app/catalogue/list/LooksProtocol.h"
#include "app/catalogue/list/TabType.h"
#include "app/mainwindow/window/MainInterfaceDelegate.h"

#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QQuickWidget;

namespace velmora {

// The tab's number, or none for any other value.
std::optional<TabType> tabTypeFromRawValue(int rawValue);

// The right-hand column of the main window: the tab strip with the avatar button, and below it the
// selected tab's content (the collectibles catalogue, the Lookvault catalogue or the gallery). Leaving a
// tab discards its content; the tab shown is built anew.
class SideMenuView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(QStringList tabs READ tabs CONSTANT)
    Q_PROPERTY(bool tryLoadAvatar READ tryLoadAvatar NOTIFY avatarChanged)
    Q_PROPERTY(QString avatarSource READ avatarSource NOTIFY avatarChanged)
    Q_PROPERTY(bool allowsHitTesting READ allowsHitTesting NOTIFY allowsHitTestingChanged)
    Q_PROPERTY(bool realUser READ realUser NOTIFY realUserChanged)
public:
    using ContentFactory = std::function<QWidget*(QWidget* parent)>;

    SideMenuView(LooksProtocol* productsDelegate, MainInterfaceDelegate* accountDelegate,
                 QWidget* parent = nullptr);
    ~SideMenuView() override;

    int selected() const { return selected_; }
    QStringList tabs() const { return tabs_; }
    bool tryLoadAvatar() const { return tryLoadAvatar_; }
    QString avatarSource() const;
    bool allowsHitTesting() const { return allowsHitTesting_; }
    bool realUser() const;

    // The content now on show (a catalogue screen, the gallery or the error text).
    QWidget* content() const { return content_; }
    QQuickWidget* header() const { return header_; }

    // The gallery tab's content; without one the tab shows a plain notice.
    void setGalleryFactory(ContentFactory factory);

    // A click on the strip: the index is taken unless it needs a signed-in user and there is none.
    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void requestLogin();
    Q_INVOKABLE void avatarTapped();

signals:
    void selectedChanged();
    void avatarChanged();
    void allowsHitTestingChanged();
    void realUserChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setSelected(int index);
    void rebuildContent();
    void layoutChildren();

    LooksProtocol* productsDelegate_;
    MainInterfaceDelegate* accountDelegate_;
    QStringList tabs_;
    int selected_ = int(TabType::explore);
    bool tryLoadAvatar_ = false;
    int avatarGeneration_ = 0;
    bool allowsHitTesting_ = true;
    QQuickWidget* header_ = nullptr;
    QPointer<QWidget> content_;
    ContentFactory galleryFactory_;
    QPixmap background_;
};

} // namespace velmora
