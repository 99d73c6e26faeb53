/*
 * Builds the consent sentence as escaped rich text with links and handles the clicks made on it.
 * The constructor assembles the text first and then the window, whose view takes this object as
 * its step. A clicked link comes back through openLink, which hands it to the desktop; if that
 * reports failure, the address is kept in addressToCopy_ for copyAddress to put on the clipboard.
 * Links are checked by the same test when the text is built and when they are opened.
 */
#include "app/setup/onboarding/ConsentViewController.h"

#include "app/core/rest/AmplitudeAgent.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/WebLinks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <algorithm>

namespace velmora {

namespace {
// Strict parsing refuses malformed text instead of repairing it. A bare path such as
// "/pages/privacy-policy" has no scheme or host, so it fails.
bool isWebAddress(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
           !url.host().isEmpty();
}
} // namespace

ConsentViewController::ConsentViewController()
    : ppLink(platform::webLink(platform::AppConfig::shared(), platform::config::linksPrivacyPolicy,
                               QStringLiteral("/pages/privacy-policy"))),
      tosLink(platform::webLink(platform::AppConfig::shared(), platform::config::linksTerms,
                                QStringLiteral("/policies/terms-of-service"))) {
    // Must come before the window is made: consentText is a CONSTANT property, so the view would
    // not be told of a later change.
    consentText_ = setupConsentText(string, {{ppName, ppLink}, {tosName, tosLink}});
    window_ = std::make_unique<OnboardingWindow>(QStringLiteral("consentWindow"),
                                                 QStringLiteral("ConsentView.qml"), this);
}

ConsentViewController::~ConsentViewController() = default;

QString
ConsentViewController::setupConsentText(const QString& string,
                                        const std::vector<std::pair<QString, QString>>& namesAndLinks) {
    // Ranges to link, found in the plain sentence; the rest is escaped so the sentence cannot carry markup.
    struct Span {
        qsizetype start;
        qsizetype length;
        QString link;
    };
    std::vector<Span> spans;
    for (const auto& [name, link] : namesAndLinks) {
        // Gives -1 when the name is not in the sentence; that name then stays without a link.
        const qsizetype at = string.indexOf(name);
        if (at >= 0 && isWebAddress(link))
            spans.push_back({at, name.size(), link});
    }
    // The walk below moves only forward, while the names may be given in any order.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    QString html;
    qsizetype cursor = 0;
    for (const Span& span : spans) {
        // A span that begins inside the one just written is dropped. After a span at 10 with
        // length 14 the cursor is 24, so one starting at 18 is skipped.
        if (span.start < cursor)
            continue;
        html += string.mid(cursor, span.start - cursor).toHtmlEscaped();
        // Both values go into a single arg call, so a percent escape in the address is not
        // mistaken for a place marker.
        html += QStringLiteral("<a href=\"%1\" style=\"color:#121214; text-decoration: underline; "
                               "font-family:'TTHoves-Regular'; font-size:16px;\">%2</a>")
                    .arg(QUrl(span.link).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                         string.mid(span.start, span.length).toHtmlEscaped());
        cursor = span.start + span.length;
    }
    html += string.mid(cursor).toHtmlEscaped();
    return html;
}

void ConsentViewController::didClickContinue() {
    AmplitudeAgent::shared().trackEvent(QStringLiteral("desktop_privacy_notice_continue"));
    window_->orderOut();
    if (showCameraPermission)
        showCameraPermission();
}

void ConsentViewController::openLink(const QString& link) {
    if (!isWebAddress(link))
        return;
    // Clears the address left by an earlier failure before the new attempt.
    setAddressToCopy({});
    // The answer may arrive after this object is gone; the guarded pointer is then null and the
    // answer is ignored.
    QPointer<ConsentViewController> self(this);
    platform::Workspace::openUrl(QUrl(link), [self, link](bool opened) {
        if (self && !opened)
            self->setAddressToCopy(QUrl(link).toString(QUrl::FullyEncoded));
    });
}

void ConsentViewController::copyAddress() {
    if (!addressToCopy_.isEmpty())
        QGuiApplication::clipboard()->setText(addressToCopy_);
}

void ConsentViewController::setAddressToCopy(const QString& address) {
    if (addressToCopy_ == address)
        return;
    addressToCopy_ = address;
    emit addressToCopyChanged();
}

} // namespace velmora
