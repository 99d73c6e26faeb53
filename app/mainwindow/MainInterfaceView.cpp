/*
 * Hosts the web camera page and turns notifications into actions on it. Menu requests arrive
 * through the in-process notification center and are dispatched by handleTopMenuSelection, which
 * starts the extension program, reloads the page or switches its look. Status texts from the
 * extension arrive through the distributed center, are escaped and then shown from the main queue.
 * Both subscriptions begin in the constructor and end in the destructor.
 */
#include "app/mainwindow/MainInterfaceView.h"

#include "app/core/AppDelegate.h"
#include "app/core/DeviceService.h"
#include "app/core/ShellServices.h"
#include "app/webcamera/WebView.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/DistributedNotificationCenter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/systemextensions/ExtensionProcess.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velmora {

MainInterfaceView::MainInterfaceView(QWidget* parent) : QWidget(parent) {
    setObjectName("mainInterfaceView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    webView = new WebView(this);
    webView->setObjectName("webCameraView");
    webView->onVideoDownloaded = [](const QUrl& file) {
        // The gallery that keeps recordings is not part of the application yet: the file stays where the
        // download put it.
        Log::report("MainInterfaceView", "onVideoDownloaded",
                    {"recording downloaded: " + file.toLocalFile()});
    };
    layout->addWidget(webView);

    // A notification whose object is not a TopMenuItem gives a null pointer here and is ignored.
    platform::NotificationCenter::defaultCenter().addObserver(
        contract::notification::handleTopMenuSelection, this, [this](const platform::Notification& n) {
            if (const auto* item = platform::objectAs<TopMenuItem>(n))
                handleTopMenuSelection(*item);
        });
    // The distributed center is unsubscribed by this number, not by the observer's address, so it
    // must be kept until the destructor.
    extensionObserver_ = platform::DistributedNotificationCenter::shared().addObserver(
        contract::distributed::updateLabel, this,
        [this](const QString&, const std::optional<QString>& object) { updateInfoFromExtension(object); });
}

MainInterfaceView::~MainInterfaceView() {
    platform::NotificationCenter::defaultCenter().removeObservers(this);
    platform::DistributedNotificationCenter::shared().removeObserver(extensionObserver_);
}

void MainInterfaceView::handleTopMenuSelection(TopMenuItem item) {
    switch (item) {
    case TopMenuItem::installExtension:
        // Until the install flow exists the extension program next to the application is started.
        if (!platform::ExtensionProcess::startIfNeeded())
            Log::error("MainInterfaceView", "handleTopMenuSelection(_:)",
                       {"the camera extension program could not be started"});
        updateCameraMenuItems();
        break;
    case TopMenuItem::uninstallExtension:
        willUninstall = true;
        Log::report("MainInterfaceView", "handleTopMenuSelection(_:)",
                    {"camera extension request: " + rawText(item)});
        break;
    case TopMenuItem::reloadWebView:
        if (webView) {
            // The old page is cleaned and the view reattached first, and the progress lens is up
            // before the reload begins.
            webView->clean();
            webView->reattachWebView();
            webView->showProgressLens();
            webView->reloadFromOrigin();
        }
        break;
    case TopMenuItem::turnEffectOff:
        if (webView)
            webView->switchLookOff();
        break;
    case TopMenuItem::turnEffectOn:
        if (webView)
            webView->switchLookOn();
        break;
    case TopMenuItem::clearCache:
        Log::out({"clearCache"});
        break;
    }
}

// The two items are opposites: an active extension enables uninstall and disables install. The
// delegate and each item may be null, so each is tested on its own.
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
    // The block owns a copy of the text and does not capture this, so it can run after the view is
    // gone.
    platform::DispatchQueue::main().async([text] { shellservices::showDebugInfo(std::nullopt, text); });
}

} // namespace velmora
