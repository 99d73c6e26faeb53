#pragma once

#include <QNetworkReply>
#include <QOAuthOobReplyHandler>
#include <QPointer>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

namespace velmora::platform {

// The loopback listener the browser comes back to. Only an answer that carries the state of the sign-in
// in progress reaches the flow, an error as much as a code: anything else on this port (another local
// process, another user) gets a refusal page and changes nothing. Also told when the token request
// fails: the flow of this Qt release only warns about it and would leave the sign-in waiting.
class LoopbackReplyHandler : public QOAuthOobReplyHandler {
    Q_OBJECT
public:
    // `expectedState` gives the state of the flow's authorization request when an answer arrives.
    explicit LoopbackReplyHandler(std::function<QString()> expectedState, QObject* parent = nullptr);
    ~LoopbackReplyHandler() override;

    bool isListening() const { return server_->isListening(); }
    quint16 port() const { return server_->serverPort(); }
    QString callback() const override;
    // Stops listening; later answers find no listener.
    void close();

    static const QString signedInText;
    static const QString notCompletedText;
    static const QString refusedText;

signals:
    void tokenRequestFailed(const QString& description);
    void answerRefused();

protected:
    void networkReplyFinished(QNetworkReply* reply) override;

private:
    void onConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, int status, const QString& text);

    std::function<QString()> expectedState_;
    QTcpServer* server_;
};

} // namespace velmora::platform
