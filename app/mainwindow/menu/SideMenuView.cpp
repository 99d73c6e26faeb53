/*
 * Shows a tab strip drawn in QML above a widget holding the selected tab's content. Clicks on the
 * strip pass a sign-in check and then join tab changes asked for by notification in `setSelected`,
 * which deletes the old content and builds the new. Further notifications refresh the avatar, the
 * sign-in state and whether the content takes the mouse. The QML header reads its state from this
 * object's properties, so a change shows there only when the matching signal is emitted.
 */
#include "app/mainwindow/menu/SideMenuView.h"

#include "app/catalogue/CatalogueQuick.h"
#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/catalogue/list/ProductsView.h"
#include "app/core/rest/DeviceService.h"
#include "app/core/rest/UserSessionManager.h"
#include "app/core/views/AspectFillResized.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/NotificationCenter.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickWidget>

namespace velmora {

namespace {

constexpr int headerTop = 20;
constexpr int stripHeight = 32;
// Room between the strip and the tab's content.
constexpr int contentTopPadding = 18;

// Serves the avatar to QML. The requested id is ignored, since the picture is read from the
// session on each request; without an avatar the result is a null image of size zero.
class SideMenuAvatarProvider : public QQuickImageProvider {
public:
    SideMenuAvatarProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString&, QSize* size, const QSize&) override {
        const QImage& avatar = UserSessionManager::shared().userAvatar();
        QImage image;
        if (!avatar.isNull()) {
            // Cropped to fill, then clipped to the button's circle.
            const QImage filled = aspectFillResized(avatar, QSizeF(33, 33));
            image = QImage(filled.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath circle;
            circle.addEllipse(QRectF(image.rect()));
            painter.setClipPath(circle);
            painter.drawImage(0, 0, filled);
        }
        if (size)
            *size = image.size();
        return image;
    }
};

// The widget of `content` that Tab reaches first.
QWidget* firstTabStop(QWidget* content) {
    if (content->focusPolicy() & Qt::TabFocus)
        return content;
    for (QWidget* child : content->findChildren<QWidget*>())
        if (child->focusPolicy() & Qt::TabFocus)
            return child;
    return nullptr;
}

} // namespace

std::optional<TabType> tabTypeFromRawValue(int rawValue) {
    switch (rawValue) {
    case int(TabType::nft):
        return TabType::nft;
    case int(TabType::explore):
        return TabType::explore;
    case int(TabType::gallery):
        return TabType::gallery;
    default:
        return std::nullopt;
    }
}

SideMenuView::SideMenuView(LooksProtocol* productsDelegate, MainInterfaceDelegate* accountDelegate,
                           QWidget* parent)
    : QWidget(parent), productsDelegate_(productsDelegate), accountDelegate_(accountDelegate),
      tabs_({QStringLiteral("Collected").toUpper(), QStringLiteral("Lookvault™").toUpper(),
             QStringLiteral("Gallery").toUpper()}) {
    setObjectName(QStringLiteral("sideMenu"));
    setAccessibleName(QStringLiteral("Side menu"));
    background_ = QPixmap(QStringLiteral(":/app/images/sideMenuBackground.svg"));

    header_ = cataloguequick::makeQuickWidget(this, this, QStringLiteral("SideMenuView.qml"));
    header_->setObjectName(QStringLiteral("sideMenuHeader"));
    header_->setAccessibleName(QStringLiteral("Tabs"));
    // The engine takes ownership of the provider. `avatarSource()` stays empty until an avatar
    // update arrives, so no avatar address is given out before this registration.
    header_->engine()->addImageProvider(QStringLiteral("sidemenuavatar"), new SideMenuAvatarProvider);

    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(
        contract::notification::tabSwitchPublisher, this, [this](const platform::Notification& n) {
            const int* index = platform::objectAs<int>(n);
            if (!index)
                return;
            // Goes straight to `setSelected`, without the sign-in check that a click passes
            // through. The default-tab notice is posted even when the tab was already selected.
            setSelected(*index);
            platform::NotificationCenter::defaultCenter().post(contract::notification::switchToDefaultTab);
        });
    center.addObserver(contract::notification::avatarUpdate, this, [this](const platform::Notification&) {
        tryLoadAvatar_ = UserSessionManager::shared().currentUser().has_value();
        ++avatarGeneration_;
        emit avatarChanged();
        emit realUserChanged();
    });
    center.addObserver(contract::notification::viewHitTestingStateUpdate, this,
                       [this](const platform::Notification& n) {
                           const bool* allows = platform::objectAs<bool>(n);
                           // A notification without a bool, or one repeating the current state,
                           // changes nothing.
                           if (!allows || *allows == allowsHitTesting_)
                               return;
                           allowsHitTesting_ = *allows;
                           // The mouse only: disabling the screen would take the keyboard from the look
                           // it is on, and Qt would not give it back.
                           if (content_)
                               content_->setAttribute(Qt::WA_TransparentForMouseEvents, !allowsHitTesting_);
                           emit allowsHitTestingChanged();
                       });
    center.addObserver(contract::notification::loginUpdate, this,
                       [this](const platform::Notification&) { emit realUserChanged(); });

    rebuildContent();
}

SideMenuView::~SideMenuView() {
    // Observers go first, so no notification can reach an object that is half torn down.
    platform::NotificationCenter::defaultCenter().removeObservers(this);
    // The content and the QML go before the object their bindings read.
    delete content_;
    delete header_;
}

QString SideMenuView::avatarSource() const {
    if (!tryLoadAvatar_ || UserSessionManager::shared().userAvatar().isNull())
        return {};
    return QStringLiteral("image://sidemenuavatar/%1").arg(avatarGeneration_);
}

bool SideMenuView::realUser() const {
    return UserSessionManager::shared().realUser();
}

void SideMenuView::setGalleryFactory(ContentFactory factory) {
    galleryFactory_ = std::move(factory);
    // Only a gallery on show is rebuilt; otherwise the factory is used the next time that tab
    // opens.
    if (selected_ == int(TabType::gallery))
        rebuildContent();
}

void SideMenuView::selectTab(int index) {
    // The collectibles and the gallery need a signed-in user. Without one the login view is
    // requested and the selection stays as it was; the tab is not opened later by itself.
    if ((index == int(TabType::nft) || index == int(TabType::gallery)) && !realUser()) {
        requestLogin();
        return;
    }
    setSelected(index);
}

void SideMenuView::requestLogin() {
    platform::NotificationCenter::defaultCenter().post(contract::notification::addLoginView);
}

void SideMenuView::avatarTapped() {
    if (!accountDelegate_)
        return;
    if (realUser())
        accountDelegate_->showProfile();
    else
        accountDelegate_->addLoginView(true);
}

void SideMenuView::setSelected(int index) {
    // Choosing the same tab keeps its content and whatever state it holds. If the content was
    // destroyed elsewhere, the guarded pointer is null and it is built again.
    if (index == selected_ && content_)
        return;
    selected_ = index;
    // Listeners run before the rebuild, so `content()` still returns the previous tab's widget to
    // them.
    emit selectedChanged();
    rebuildContent();
}

void SideMenuView::rebuildContent() {
    // Deleting the widget also clears the guarded pointer, so `layoutChildren` skips the content
    // until the new one is stored.
    delete content_;
    QWidget* made = nullptr;
    switch (selected_) {
    case int(TabType::nft):
    case int(TabType::explore):
        made = new ProductsView(ProductsView::defaultViewModel(),
                                selected_ == int(TabType::nft) ? TabType::nft : TabType::explore,
                                productsDelegate_, this);
        break;
    case int(TabType::gallery):
        if (galleryFactory_)
            made = galleryFactory_(this);
        // Covers both a missing factory and a factory that returns null, so `made` is never null
        // after the switch.
        if (!made) {
            auto* notice = new QLabel(QStringLiteral("Your photos and videos will appear here"), this);
            notice->setAlignment(Qt::AlignCenter);
            notice->setAccessibleName(notice->text());
            made = notice;
        }
        break;
    // Reached by a number that belongs to no tab, which a tab notification can carry because
    // `setSelected` does not check the range.
    default: {
        auto* error = new QLabel(QStringLiteral("error state"), this);
        error->setAlignment(Qt::AlignCenter);
        error->setAccessibleName(error->text());
        made = error;
        break;
    }
    }
    if (made->objectName().isEmpty())
        made->setObjectName(QStringLiteral("sideMenuContent"));
    // A new widget takes the mouse by default, so a block set earlier, such as by the version
    // sheet, has to be applied again.
    made->setAttribute(Qt::WA_TransparentForMouseEvents, !allowsHitTesting_);
    content_ = made;
    layoutChildren();
    made->show();
    // Made after the camera area's controls, the tab's screen would come last in the window's Tab chain,
    // behind the share button and the capture bar: Tab goes from the strip straight into it.
    if (QWidget* stop = firstTabStop(made))
        QWidget::setTabOrder(header_, stop);
    DeviceService::log(
        QStringLiteral("↕️ ProductsView size: %1 x %2").arg(made->width()).arg(made->height()),
        QStringLiteral("body"), OSLogType::debug);
}

void SideMenuView::layoutChildren() {
    header_->setGeometry(0, 0, width(), headerTop + stripHeight);
    // The content starts at 20 + 32 + 18 = 70. A column 800 high leaves it 730, and one lower than
    // 70 gives it height zero rather than a negative one.
    const int top = headerTop + stripHeight + contentTopPadding;
    if (content_)
        content_->setGeometry(0, top, width(), std::max(0, height() - top));
}

void SideMenuView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void SideMenuView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The plain colour shows where the picture is transparent, or everywhere if it failed to load;
    // the picture is stretched to the whole column.
    painter.fillRect(rect(), QColor(0xF2, 0xF2, 0xEF));
    if (!background_.isNull())
        painter.drawPixmap(rect(), background_);
}

} // namespace velmora
