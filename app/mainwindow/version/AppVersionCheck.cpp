/*
 * Compares the running version with the one the user service reports and, when the reported one is
 * newer, covers the host with a dimming layer and an update sheet. `checkAppVersion` starts the
 * request and its continuation decides; `checkFinished` tells whether an update was found. Signals
 * of the QML sheet are passed on: its click becomes `updateRequested`, and its appearance makes
 * the other views stop taking the mouse.
 */
#include "app/mainwindow/version/AppVersionCheck.h"

#include "app/account/UserService.h"
#include "app/core/rest/ContinueWhileAlive.h"
#include "app/core/rest/UserSessionManager.h"
#include "app/core/views/QuickContentVisibility.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/NotificationCenter.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QRegularExpression>

namespace velmora {

// Returns -1, 0 or 1, comparing part by part as numbers: "1.10" is above "1.9" because 10 > 9.
// Missing parts count as 0, so "1.2" equals "1.2.0", and empty parts are dropped, so "1..2" equals
// "1.2".
int compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.split('.', Qt::SkipEmptyParts);
    const QStringList right = b.split('.', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QString l = i < left.size() ? left[i] : QStringLiteral("0");
        const QString r = i < right.size() ? right[i] : QStringLiteral("0");
        bool lNumber = false, rNumber = false;
        const qulonglong ln = l.toULongLong(&lNumber);
        const qulonglong rn = r.toULongLong(&rNumber);
        if (lNumber && rNumber) {
            if (ln != rn)
                return ln < rn ? -1 : 1;
            continue;
        }
        // When either part is not a number both are compared as text, so "2b" ranks above "10".
        if (int c = QString::compare(l, r); c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}

AppVersionCheck::AppVersionCheck(UserServiceProtocol& userService, QWidget* host, QString localVersion,
                                 QObject* parent)
    : QObject(parent), userService_(userService), host_(host), localVersion_(std::move(localVersion)) {
    // Only a null string asks for the bundle's version; an empty but non-null one is kept as
    // given.
    if (localVersion_.isNull())
        localVersion_ = platform::Bundle::main()
                            .objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString"))
                            .toString();
}

void AppVersionCheck::checkAppVersion() {
    QPointer<AppVersionCheck> self(this);
    continueWhileAlive(userService_.fetchAppVersion(), this, [self](Result<QString> remote) {
        if (!self)
            return;
        // A failed request stops here; the request layer has logged it.
        if (!remote || remote.value() == self->localVersion_ ||
            compareVersions(self->localVersion_, remote.value()) >= 0) {
            emit self->checkFinished(false);
            return;
        }
        // An exact text match, so "1.0.0" does not count. The session is reset only when an update
        // is due, and before the sheet shows.
        if (self->localVersion_ == QStringLiteral("1.0")) {
            UserSessionManager::shared().logout();
            UserSessionManager::shared().setGuestTokens();
        }
        self->showVersionUpdate(remote.value());
        emit self->checkFinished(true);
    });
}

void AppVersionCheck::showVersionUpdate(const QString& version) {
    if (!host_)
        return;
    auto* dimming = new QWidget(host_);
    dimming->setObjectName(QStringLiteral("versionUpdateDimming"));
    dimming->setAttribute(Qt::WA_StyledBackground);
    dimming->setStyleSheet(QStringLiteral("background-color: rgba(246, 246, 244, 102);"));
    dimming->setGeometry(host_->rect());
    dimming->show();
    // Raised before the sheet is created and raised, so the dimming covers the host's other
    // children but stays under the sheet.
    dimming->raise();

    auto* sheet = new QQuickWidget(host_);
    sheet->setObjectName(QStringLiteral("hostVersionView"));
    sheet->setAttribute(Qt::WA_AlwaysStackOnTop);
    sheet->setAttribute(Qt::WA_TranslucentBackground);
    sheet->setClearColor(Qt::transparent);
    sheet->setResizeMode(QQuickWidget::SizeViewToRootObject);
    sheet->setSource(QUrl(QStringLiteral("qrc:/qml/VersionUpdateView.qml")));
    followWidgetVisibility(sheet);
    // The root is null if the QML failed to load; its properties and signals are then skipped.
    if (QQuickItem* root = sheet->rootObject()) {
        root->setProperty("newVersion", version);
        root->setProperty("sonoma", platform::AppConfig::shared().boolean(
                                        platform::config::webcameraSonomaBehaviour, true));
        // The signals are declared in QML and unknown to the C++ compiler, so they are connected
        // by name and must match it exactly.
        connect(root, SIGNAL(clicked()), this, SLOT(versionUpdateAction()));
        connect(root, SIGNAL(shown()), this, SIGNAL(sheetVisible()));
    }
    hostVersionView_ = sheet;

    QWidget* centreOn = host_;
    if (pageView_) {
        // The page is hidden, yet its geometry remains valid for centring. That geometry is
        // relative to the page's parent, so the result fits when the page lies directly in the
        // host.
        pageView_->hide();
        centreOn = pageView_;
    }
    const QSize size(440, 396);
    QPointF centre =
        centreOn == host_ ? QRectF(host_->rect()).center() : QRectF(centreOn->geometry()).center();
    // In a host of 1200 x 800 the centre is (600, 400); taking away half of 440 x 396 puts the top
    // left corner at (380, 202).
    sheet->setGeometry(QRect((centre - QPointF(size.width() / 2.0, size.height() / 2.0)).toPoint(), size));
    sheet->show();
    sheet->raise();

    connect(this, &AppVersionCheck::sheetVisible, this, [] {
        // The side menu, the capture bar, the grid and the profile stop taking the mouse.
        platform::NotificationCenter::defaultCenter().post(contract::notification::viewHitTestingStateUpdate,
                                                           std::any(false));
    });
}

void AppVersionCheck::versionUpdateAction() {
    // Only passes the click on; the sheet and the dimming stay in place.
    emit updateRequested();
}

} // namespace velmora
