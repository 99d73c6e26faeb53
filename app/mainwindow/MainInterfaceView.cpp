#include "app/mainwindow/MainInterfaceView.h"

#include "app/core/AppDelegate.h"
#include "app/core/DeviceService.h"
#include "app/core/ShellServices.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/NotificationCenter.h"

#include <QLabel>
#include <QVBoxLayout>
#include <cstdio>

namespace velmora {

MainInterfaceView::MainInterfaceView(QWidget* parent) : QWidget(parent) {
    setObjectName("mainInterfaceView");
    auto* layout = new QVBoxLayout(this);
    auto* placeholder = new QLabel(tr("VELMORA CAMERA"), this);
    placeholder->setObjectName("pagePlaceholder");
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setStyleSheet("font-size: 28px; font-weight: 600; color: #202020;");
    layout->addWidget(placeholder);

    platform::NotificationCenter::defaultCenter().addObserver(
        "handleTopMenuSelection", this, [this](const platform::Notification& n) {
            if (const auto* item = std::any_cast<TopMenuItem>(&n.object))
                handleTopMenuSelection(*item);
        });
    extensionObserver_ = platform::DistributedNotificationCenter::shared().addObserver(
        "updateLabelNotificationFromExtension", this,
        [this](const QString&, const std::optional<QString>& object) { updateInfoFromExtension(object); });
}

MainInterfaceView::~MainInterfaceView() {
    platform::NotificationCenter::defaultCenter().removeObservers(this);
    platform::DistributedNotificationCenter::shared().removeObserver(extensionObserver_);
}

void MainInterfaceView::handleTopMenuSelection(TopMenuItem item) {
    switch (item) {
    case TopMenuItem::installExtension:
    case TopMenuItem::uninstallExtension:
        if (item == TopMenuItem::uninstallExtension)
            willUninstall = true;
        shellservices::logReport("MainInterfaceView", __LINE__, "handleTopMenuSelection(_:)",
                                 {"camera extension request: " + rawText(item)});
        break;
    case TopMenuItem::reloadWebView:
    case TopMenuItem::turnEffectOff:
    case TopMenuItem::turnEffectOn:
        shellservices::logReport("MainInterfaceView", __LINE__, "handleTopMenuSelection(_:)",
                                 {"page request: " + rawText(item)});
        break;
    case TopMenuItem::clearCache:
        std::printf("clearCache\n");
        break;
    }
}

void MainInterfaceView::updateCameraMenuItems() {
    AppDelegate* delegate = AppDelegate::shared();
    if (!delegate)
        return;
    if (delegate->installCamera)
        delegate->installCamera->setEnabled(!DeviceService::extensionIsActive());
    if (delegate->uninstallCamera)
        delegate->uninstallCamera->setEnabled(DeviceService::extensionIsActive());
}

QString MainInterfaceView::escapeControlCharacters(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

void MainInterfaceView::updateInfoFromExtension(const std::optional<QString>& object) {
    if (!object)
        return;
    const QString text = escapeControlCharacters(*object);
    platform::DispatchQueue::main().async([text] { shellservices::showDebugInfo(std::nullopt, text); });
}

} // namespace velmora
