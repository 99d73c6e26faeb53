#pragma once

#include <QJsonDocument>
#include <QJsonObject>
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
            const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
            QString description = body.value(QStringLiteral("error")).toString();
            if (!body.value(QStringLiteral("error_description")).toString().isEmpty())
                description +=
                    QStringLiteral(": ") + body.value(QStringLiteral("error_description")).toString();
            emit tokenRequestFailed(description.isEmpty() ? reply->errorString() : description);
            return;
        }
        QOAuthHttpServerReplyHandler::networkReplyFinished(reply);
    }
};

} // namespace velmora::platform
