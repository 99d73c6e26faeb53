/*
 * Keeps a table of replaceable functions through which its users reach logging, alerts, windows,
 * the session and analytics. makeDefaults() ties the entries to the application's own services,
 * which are looked up when an entry is called and not when the table is built. shared() hands out
 * the one table of the process by reference, so a replaced entry holds for every later caller
 * until reset() puts the defaults back.
 */
#include "app/webcamera/WebCameraHooks.h"

#include "app/core/rest/AmplitudeAgent.h"
#include "app/core/rest/DeviceService.h"
#include "app/core/rest/ShellRequests.h"
#include "app/core/rest/UserSessionManager.h"
#include "app/webcamera/NoScrollWebView.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/Log.h"

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace velmora {

namespace {

WebCameraHooks makeDefaults() {
    WebCameraHooks h;
    h.log = [](WebCameraHooks::LogStatus status, const QObject* caller, int line, const char* function,
               const QString& message) {
        // Whatever is neither an error nor a warning is logged as a report.
        const Log::Status s = status == WebCameraHooks::LogStatus::internalError ? Log::Status::internalError
                              : status == WebCameraHooks::LogStatus::internalWarning
                                  ? Log::Status::internalWarning
                                  : Log::Status::internalReport;
        Log::write(s, caller, function, {message}, Log::fixedLine(line));
    };
    h.extensionIsActive = [] { return DeviceService::extensionIsActive(); };
    h.isAppleSilicon = [] { return UserSessionManager::isAppleSilicon(); };
    h.openInBrowser = [](const QString& address) { velmora::openInBrowser(address); };
    h.activateApplication = [](QWidget* w) {
        // A window not shown yet stays as it is: it is shown when its owner decides. The application's
        // other windows keep their places above it (the guides, an alert, a popover opened over it).
        platform::Application::shared().orderFrontKeepingOrder(w);
    };
    // The text itself serves as the translation key; one without a translation is shown as it was
    // passed in.
    h.showAlert = [](const QString& text) { return velmora::showAlert(QObject::tr(qPrintable(text))); };
    h.makeLoadingImageView = [](QWidget* parent) {
        QWidget* view = globalLoadingImageView();
        view->setParent(parent);
        // setParent() hides a widget, even one that was visible before, so it has to be shown
        // again.
        view->show();
        return view;
    };
    h.setEffectIsOn = [](bool on) { shellrequests::setEffectIsOn(on); };
    h.trackEventWithTime = [](const QString& event, double time) {
        AmplitudeAgent::shared().trackEventWithTime(event, time);
    };
    h.trackEvent = [](const QString& event) {
        AmplitudeAgent::shared().trackEvent(event, std::nullopt, std::nullopt, true);
    };
    h.setLensId = [](const QString& lensId) { AmplitudeAgent::shared().lensId = lensId; };
    h.setCurrentProductId = [](qint64 id) { AmplitudeAgent::shared().setCurrentProductId(id); };
    h.setProductUsageStart = [](double time) { AmplitudeAgent::shared().productUsageStart = time; };
    // The map is taken to fit the entry's signature and is not read.
    h.trackProductAnalyticsEvent = [](const QString& event, const QVariantMap&) {
        // Straight to the client: no product goes with it.
        AmplitudeAgent::shared().trackEvent(event);
    };
    h.closeMiniCamWindow = [] { UserSessionManager::shared().closeMiniCamWindow(); };
    // Only lowers the flag; closing the window is the job of the entry above.
    h.clearMiniCamIsVisible = [] { UserSessionManager::shared().miniCamIsVisible = false; };
    h.takeSessionWebView = []() -> NoScrollWebView* {
        auto& session = UserSessionManager::shared();
        // Hands the view over: the session's pointer is cleared after the read, so a second call
        // gives null until the session has a new view. A view of another class also gives null,
        // and the session lets go of it all the same.
        auto* view = qobject_cast<NoScrollWebView*>(session.webView.data());
        session.webView = nullptr;
        return view;
    };
    return h;
}

WebCameraHooks& instance() {
    // Built at the first call, and from then on the same object for the whole run.
    static WebCameraHooks hooks = makeDefaults();
    return hooks;
}

} // namespace

WebCameraHooks& WebCameraHooks::shared() {
    return instance();
}

void WebCameraHooks::reset() {
    // Assigns into the existing table and does not replace it, so references taken from shared()
    // earlier stay valid and see the defaults. A function copied out of the table before is not
    // changed.
    instance() = makeDefaults();
}

} // namespace velmora
