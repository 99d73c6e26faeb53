#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QObject;

namespace velmora {

// The calls photo and video capture make into their neighbours (log, alerts, analytics, the session, the
// microphone, the saving sheet). Wired to the real services here; a test replaces one to watch it.
struct CaptureHooks {
    enum class LogStatus { internalReport, internalError };
    // caller, source line, function name, message
    std::function<void(LogStatus, const QObject*, int, const char*, const QString&)> log;
    // Modal warning with one "Ok" button: something failed.
    std::function<void(const QString& text)> showAlert;
    // The same alert with the information icon: something was done (a photo or a video saved).
    std::function<void(const QString& text)> showNotice;
    // The refused-permission alert: "Preferences" opens the address, "Cancel" closes.
    std::function<void(const QString& message, const QString& address)> showPermissionAlert;
    std::function<void(const QString& event, qint64 productId)> trackProductEvent;
    std::function<qint64()> lastSelectedProductId;
    std::function<bool()> realUser;
    // "authorized", "denied", "restricted", "notDetermined" or "noDevice" (no microphone at all).
    std::function<QString()> microphoneStatus;
    // The saving sheet over the main window: shown, given a new text, closed; each its own call.
    std::function<void(QWidget* over, const QString& text)> showSavingSheet;
    std::function<void(const QString& text)> setSavingSheetText;
    std::function<void()> closeSavingSheet;
    // Preview of a video when the page gave no picture.
    std::function<QImage()> fallbackPreview;

    static CaptureHooks& shared();
    // Back to the real services (tests call it between cases).
    static void reset();
};

} // namespace velmora
