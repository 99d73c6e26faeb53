/*
 * Shows onboarding's two message boxes and stores the flag that says onboarding was passed. The
 * permission alert returns at once and acts later from its button signal, whereas the Ok alert
 * holds its caller until it has an answer.
 */
#include "app/setup/onboarding/OnboardingAlerts.h"

#include "platform/appkit/Workspace.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace velmora::onboarding {

void showPermissionDeniedAlert(const QString& message, const QString& settingsAddress) {
    // Allocated on the heap because it outlives this call; WA_DeleteOnClose frees it. The message
    // itself is the translation key, and is shown unchanged when no translation exists.
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("VELMORA CAMERA"),
                                  QCoreApplication::translate("Main", message.toUtf8().constData()));
    alert->setObjectName(QStringLiteral("permissionDeniedAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* preferences =
        alert->addButton(QCoreApplication::translate("Main", "Preferences"), QMessageBox::AcceptRole);
    preferences->setObjectName(QStringLiteral("preferencesButton"));
    alert->addButton(QCoreApplication::translate("Main", "Cancel"), QMessageBox::RejectRole)
        ->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(alert, &QMessageBox::buttonClicked, alert,
                     [preferences, settingsAddress](QAbstractButton* b) {
                         if (b != preferences)
                             return;
                         const QUrl url(settingsAddress, QUrl::StrictMode);
                         // An address without a scheme counts as relative and is not opened.
                         if (url.isValid() && !url.isRelative())
                             platform::Workspace::openUrl(url);
                     });
    alert->open();
}

bool showOkAlert(const QString& text) {
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("VELMORA CAMERA"),
                      QCoreApplication::translate("Main", text.toUtf8().constData()));
    alert.setObjectName(QStringLiteral("okAlert"));
    QPushButton* ok = alert.addButton(QCoreApplication::translate("Main", "Ok"), QMessageBox::AcceptRole);
    alert.exec();
    // Qt treats a box's only button as its escape button, so Escape counts as Ok too.
    return alert.clickedButton() == ok;
}

// WelcomeViewController::checkVersionChanged resets this same key, so both places must use the
// same spelling.
void setDidPassOnboarding(bool passed) {
    platform::UserDefaults::standard().set("didPassOnboarding", passed);
}

} // namespace velmora::onboarding
