#pragma once

#include <QByteArray>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

namespace velmora::platform {

// Sign in with Apple as a web authorization: the provider's page in a web view sheet over the
// application's window; the answer it sends to the redirect address is taken by the application and
// never reaches the network. The credential and the error codes are those callers know from the
// platform's own authorization controller.
class AppleIDAuthorization : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QString clientId;
        QUrl authorizeUrl;
        QUrl redirectUrl;
        bool isComplete() const;
    };
    struct NameComponents {
        std::optional<QString> givenName;
        std::optional<QString> familyName;
    };
    struct Credential {
        QString user;
        std::optional<QByteArray> identityToken;
        QByteArray authorizationCode;
        std::optional<NameComponents> fullName;
        std::optional<QString> email;
    };
    enum ErrorCode {
        unknown = 1000,
        canceled = 1001,
        invalidResponse = 1002,
        notHandled = 1003,
        failed = 1004
    };
    struct Error {
        int code = unknown;
        QString localizedDescription;
    };
    using Completion = std::function<void(std::optional<Credential> credential, std::optional<Error> error)>;

    explicit AppleIDAuthorization(Configuration configuration, QObject* parent = nullptr);
    ~AppleIDAuthorization() override;

    // Shows the sheet over `anchor` (its window); the completion runs once, on the main thread.
    void performRequests(QWidget* anchor, Completion completion);
    // The sheet while it is shown (tests look at it).
    QDialog* sheet() const { return sheet_; }
    // Ends a running authorization as cancelled and takes its sheet down.
    void cancel();

    // Reads the provider's answer at the redirect address (query items); nothing when it is not one: at
    // another address, or without this authorization's state (an error as much as a credential).
    static std::optional<std::pair<std::optional<Credential>, std::optional<Error>>>
    answerFrom(const QUrl& url, const QUrl& redirectUrl, const QString& expectedState);

private:
    void finish(std::optional<Credential> credential, std::optional<Error> error);

    Configuration configuration_;
    Completion completion_;
    QPointer<QDialog> sheet_;
    QString state_;
};

} // namespace velmora::platform
