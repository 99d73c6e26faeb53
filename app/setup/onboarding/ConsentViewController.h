#pragma once

#include "app/setup/onboarding/OnboardingWindow.h"

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace velmora {

// The privacy-consent window: the consent sentence with its two links, and a continue control that leads
// to the camera permission step. A link no browser opens shows its address to copy.
class ConsentViewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString consentText READ consentText CONSTANT)
    Q_PROPERTY(QString string MEMBER string CONSTANT)
    Q_PROPERTY(QString ppLink MEMBER ppLink CONSTANT)
    Q_PROPERTY(QString ppName MEMBER ppName CONSTANT)
    Q_PROPERTY(QString tosLink MEMBER tosLink CONSTANT)
    Q_PROPERTY(QString tosName MEMBER tosName CONSTANT)
    // The address of a link no browser took, shown to be copied; empty while there is none.
    Q_PROPERTY(QString addressToCopy READ addressToCopy NOTIFY addressToCopyChanged)
public:
    ConsentViewController();
    ~ConsentViewController() override;

    const QString string = QStringLiteral("By using the VELMORA Camera, I grant permission and voluntarily "
                                          "consent to VELMORA accessing and utilizing "
                                          "my image, including any biometric data, as outlined in the "
                                          "PRIVACY POLICY and TERMS AND CONDITIONS.");
    const QString ppLink;
    const QString ppName = QStringLiteral("PRIVACY POLICY");
    const QString tosLink;
    const QString tosName = QStringLiteral("TERMS AND CONDITIONS");

    OnboardingWindow* window() const { return window_.get(); }
    // The sentence as rich text, the first occurrence of each name linked when its address is one.
    QString consentText() const { return consentText_; }
    static QString setupConsentText(const QString& string,
                                    const std::vector<std::pair<QString, QString>>& namesAndLinks);

    std::function<void()> showCameraPermission;

    QString addressToCopy() const { return addressToCopy_; }

    Q_INVOKABLE void didClickContinue();
    Q_INVOKABLE void openLink(const QString& link);
    Q_INVOKABLE void copyAddress();

signals:
    void addressToCopyChanged();

private:
    void setAddressToCopy(const QString& address);

    QString consentText_;
    QString addressToCopy_;
    std::unique_ptr<OnboardingWindow> window_;
};

} // namespace velmora
