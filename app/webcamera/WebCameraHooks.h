#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>

class QObject;
class QWidget;

namespace velmora {

class NoScrollWebView;

// The few calls the web camera makes into its neighbours (logging, the session, analytics, the presence
// check, the application delegate, alerts, the browser). They sit in one place so that each one is wired
// to its real service here, and a test can watch or replace one without touching the view.
struct WebCameraHooks {
    enum class LogStatus { internalReport, internalError, internalWarning };
    // caller, source line, function name, message
    std::function<void(LogStatus, const QObject*, int, const char*, const QString&)> log;

    std::function<bool()> extensionIsActive;
    std::function<bool()> isAppleSilicon;
    std::function<void(const QString& address)> openInBrowser;
    // Brings the application to the front with the given window (the one showing the page).
    std::function<void(QWidget* window)> activateApplication;
    // Modal warning alert with one "Ok" button; true when that button ended it.
    std::function<bool(const QString& text)> showAlert;
    // The shared loading animation, parented to the given widget.
    std::function<QWidget*(QWidget* parent)> makeLoadingImageView;
    std::function<void(bool)> setEffectIsOn;

    // Analytics agent.
    std::function<void(const QString& event, double time)> trackEventWithTime;
    std::function<void(const QString& event)> trackEvent;
    std::function<void(const QString& lensId)> setLensId;
    std::function<void(qint64 productId)> setCurrentProductId;
    std::function<void(double time)> setProductUsageStart;
    std::function<void(const QString& event, const QVariantMap& properties)> trackProductAnalyticsEvent;

    // The mini-camera window of the session.
    std::function<void()> closeMiniCamWindow;
    std::function<void()> clearMiniCamIsVisible;
    // The web view the main window left with the session while the mini-camera window showed it; taking it
    // clears the session's field.
    std::function<NoScrollWebView*()> takeSessionWebView;

    static WebCameraHooks& shared();
    // Back to the real services (tests call it between cases).
    static void reset();
};

} // namespace velmora
