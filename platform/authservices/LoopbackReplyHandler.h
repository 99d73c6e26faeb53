#pragma once

#include "platform/foundation/JsonText.h"

#include <QNetworkReply>
#include <QOAuthHttpServerReplyHandler>

namespace velmora::platform {

// The loopback listener, told also when the token request fails: the flow of this Qt release only
// warns about it and would leave the sign-in waiting.
class LoopbackReplyHandler : public QOAuthHttpServerReplyHandler {
    Q_OBJECT
public:
    using QOAuthHttpServerReplyHandler::QOAuthHttpServerReplyHandler;

signals:
    void tokenRequestFailed(const QString& description);

protected:
    void networkReplyFinished(QNetworkReply* reply) override {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status >= 400) {
            // The provider's own words when it gave them ("invalid_grant: Malformed auth code.").
            const json::Json body = json::objectOf(reply->readAll());
            QString description = json::textMember(body, "error").value_or(QString());
            const QString details = json::textMember(body, "error_description").value_or(QString());
            if (!details.isEmpty())
                description += QStringLiteral(": ") + details;
            emit tokenRequestFailed(description.isEmpty() ? reply->errorString() : description);
            return;
        }
        QOAuthHttpServerReplyHandler::networkReplyFinished(reply);
    }
};

} // namespace velmora::platform
