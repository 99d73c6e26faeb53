/*
 * Builds the default callbacks through which the captures reach logging, alerts, event tracking,
 * the user session, the microphone permission and the saving sheet. shared() creates the one set
 * on first use and hands it out by reference, so a caller may replace single hooks; reset() puts
 * the defaults back. The sheet hooks work on one static pointer: the first creates the sheet, the
 * second changes its text and the third closes it, and the last two leave things as they are when
 * no sheet is open.
 */
#include "app/mainwindow/CaptureHooks.h"

#include "app/core/AmplitudeAgent.h"
#include "app/core/UserSessionManager.h"
#include "platform/avfoundation/MicrophoneRecorder.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Without a translation in this context Qt returns the source text, so the English text is both
// key and fallback.
QString localized(const QString& text) {
    return QCoreApplication::translate("Localizable", text.toUtf8().constData());
}

// The small "Saving video..." sheet: a window-modal box over the main window with one line of text.
class SavingSheet : public QDialog {
public:
    explicit SavingSheet(QWidget* over) : QDialog(over, Qt::Sheet | Qt::FramelessWindowHint) {
        setObjectName(QStringLiteral("smallProgressViewController"));
        setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(this);
        progressLabel = new QLabel(this);
        progressLabel->setObjectName(QStringLiteral("progressLabel"));
        progressLabel->setAlignment(Qt::AlignCenter);
        progressLabel->setMinimumWidth(240);
        layout->addWidget(progressLabel);
    }
    void setText(const QString& text) {
        progressLabel->setText(localized(text));
        progressLabel->setAccessibleName(progressLabel->text());
        setAccessibleName(progressLabel->text());
    }
    QLabel* progressLabel = nullptr;
};

// The QPointer turns null once the dialog is deleted, by whatever route, so the hooks can test it
// without being told of the deletion.
QPointer<SavingSheet>& savingSheet() {
    static QPointer<SavingSheet> sheet;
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
    h.showPermissionAlert = [](const QString& message, const QString& address) {
        QMessageBox box(QMessageBox::Critical, localized(message), QString());
        QPushButton* preferences =
            box.addButton(localized(QStringLiteral("Preferences")), QMessageBox::AcceptRole);
        box.addButton(localized(QStringLiteral("Cancel")), QMessageBox::RejectRole);
        box.exec();
        if (box.clickedButton() == static_cast<QAbstractButton*>(preferences)) {
            // Strict parsing leaves a malformed address invalid instead of correcting it, and then
            // nothing is opened.
            const QUrl url(address, QUrl::StrictMode);
            if (url.isValid())
                QDesktopServices::openUrl(url);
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
        switch (platform::MicrophoneRecorder::authorizationStatus()) {
        case platform::MicrophoneRecorder::AuthorizationStatus::authorized:
            return QStringLiteral("authorized");
        case platform::MicrophoneRecorder::AuthorizationStatus::restricted:
            return QStringLiteral("restricted");
        case platform::MicrophoneRecorder::AuthorizationStatus::notDetermined:
            return QStringLiteral("notDetermined");
        // Denied shares the final return, which also answers for a value outside the enum.
        case platform::MicrophoneRecorder::AuthorizationStatus::denied:
            break;
        }
        return QStringLiteral("denied");
    };
    h.showSavingSheet = [](QWidget* over, const QString& text) {
        if (savingSheet())
            return;
        // A sheet needs a top-level window to attach to, so a child widget is traded for its
        // window; with null the sheet stands alone.
        auto* sheet = new SavingSheet(over ? over->window() : nullptr);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setText(text);
        savingSheet() = sheet;
        sheet->show();
    };
    h.setSavingSheetText = [](const QString& text) {
        if (savingSheet())
            savingSheet()->setText(text);
    };
    // Delete-on-close frees the dialog later, from the event loop. Clearing the pointer at once
    // lets a show call that follows directly create a new sheet instead of finding the closing
    // one.
    h.closeSavingSheet = [] {
        if (savingSheet())
            savingSheet()->close();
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

// Assigns into the same object, so references obtained from shared() stay valid but lose their
// replaced hooks.
void CaptureHooks::reset() {
    shared() = makeDefaults();
}

} // namespace velmora
