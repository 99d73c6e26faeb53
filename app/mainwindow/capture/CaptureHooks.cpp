/*
 * Supplies the functions through which photo and video capture reach logging, alerts, analytics,
 * the session, the microphone status and the saving sheet. makeDefaults() fills one struct with
 * them, and shared() hands that struct out by reference, so a replaced member takes effect at the
 * next call. The three sheet functions also share one guarded pointer to the open sheet, kept
 * outside the struct, so reset() leaves an open sheet as it is.
 */
#include "app/mainwindow/capture/CaptureHooks.h"

#include "app/core/rest/AmplitudeAgent.h"
#include "app/core/rest/UserSessionManager.h"
#include "app/mainwindow/capture/SmallProgressViewController.h"
#include "platform/appkit/Workspace.h"
#include "platform/avfoundation/MicrophoneRecorder.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

namespace velmora {

namespace {

QString localized(const QString& text) {
    return QCoreApplication::translate("Localizable", text.toUtf8().constData());
}

// The saving sheet is the main window's progress sheet.
QPointer<SmallProgressViewController>& savingSheet() {
    // Turns null by itself when the sheet is destroyed, for example together with its parent
    // window, so later calls find no sheet instead of a dangling pointer.
    static QPointer<SmallProgressViewController> sheet;
    return sheet;
}

CaptureHooks makeDefaults() {
    CaptureHooks h;
    h.log = [](CaptureHooks::LogStatus status, const QObject* caller, int line, const char* function,
               const QString& message) {
        Log::write(status == CaptureHooks::LogStatus::internalError ? Log::Status::internalError
                                                                    : Log::Status::internalReport,
                   caller, function, {message}, Log::fixedLine(line));
    };
    h.showAlert = [](const QString& text) { velmora::showAlert(text); };
    h.showNotice = [](const QString& text) {
        velmora::showAlert(text, std::nullopt, AlertStyle::information);
    };
    h.showPermissionAlert = [](const QString& message, const QString& address) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("VELMORA CAMERA"), localized(message),
                        QMessageBox::NoButton, QApplication::activeWindow());
        box.setObjectName(QStringLiteral("permissionAlert"));
        QPushButton* preferences =
            box.addButton(localized(QStringLiteral("Preferences")), QMessageBox::AcceptRole);
        box.addButton(localized(QStringLiteral("Cancel")), QMessageBox::RejectRole);
        // Runs its own event loop until the box closes, so the box can live on the stack and the
        // clicked button can be read right after.
        box.exec();
        if (box.clickedButton() == static_cast<QAbstractButton*>(preferences)) {
            // Strict parsing makes a malformed address invalid, and then nothing is opened.
            const QUrl url(address, QUrl::StrictMode);
            if (url.isValid())
                platform::Workspace::openUrl(url);
        }
    };
    h.trackProductEvent = [](const QString& event, qint64 productId) {
        AmplitudeAgent::shared().trackEvent(event, productId);
    };
    h.lastSelectedProductId = [] {
        return platform::UserDefaults::standard().integerForKey(QStringLiteral("lastSelectedProductId"));
    };
    h.realUser = [] { return UserSessionManager::shared().realUser(); };
    h.microphoneStatus = [] {
        // There is no default label, so a compiler can point out an enumerator added later. Denied
        // shares the final return with values outside the enumeration.
        switch (platform::MicrophoneRecorder::authorizationStatus()) {
        case platform::MicrophoneRecorder::AuthorizationStatus::authorized:
            return QStringLiteral("authorized");
        case platform::MicrophoneRecorder::AuthorizationStatus::restricted:
            return QStringLiteral("restricted");
        case platform::MicrophoneRecorder::AuthorizationStatus::notDetermined:
            return QStringLiteral("notDetermined");
        case platform::MicrophoneRecorder::AuthorizationStatus::noDevice:
            return QStringLiteral("noDevice");
        case platform::MicrophoneRecorder::AuthorizationStatus::denied:
            break;
        }
        return QStringLiteral("denied");
    };
    h.showSavingSheet = [](QWidget* over, const QString& text) {
        // A second call leaves the open sheet and its text alone; a new text goes through
        // setSavingSheetText.
        if (savingSheet())
            return;
        auto* sheet = new SmallProgressViewController(over ? over->window() : nullptr);
        sheet->setObjectName(QStringLiteral("savingVideoSheet"));
        sheet->setProgressText(localized(text));
        savingSheet() = sheet;
        sheet->presentAsSheet();
    };
    h.setSavingSheetText = [](const QString& text) {
        if (savingSheet())
            savingSheet()->setProgressText(localized(text));
    };
    h.closeSavingSheet = [] {
        if (savingSheet())
            savingSheet()->dismiss();
        // Cleared by hand because the guarded pointer empties itself only on destruction: a
        // dismissed sheet that is still alive would make the next showSavingSheet return early.
        savingSheet() = nullptr;
    };
    h.fallbackPreview = [] { return QImage(QStringLiteral(":/app/images/lens-capable.png")); };
    return h;
}

} // namespace

CaptureHooks& CaptureHooks::shared() {
    static CaptureHooks hooks = makeDefaults();
    return hooks;
}

void CaptureHooks::reset() {
    // Assigns into the same object, so references obtained from shared() stay valid and see the
    // defaults again.
    shared() = makeDefaults();
}

} // namespace velmora
