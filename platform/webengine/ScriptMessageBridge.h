#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWebChannel;
class QWebEnginePage;

namespace velmora::platform {

// Gives a page `window.webkit.messageHandlers.<name>.postMessage(body)` for a fixed set of names, over a
// QWebChannel. The script goes into the main frame only, at document creation, and queues posts until the
// channel is up. Each post carries a secret of this bridge that only the main frame's script holds, so a
// frame of another origin that reaches the channel transport cannot speak for the page.
class ScriptMessageBridge : public QObject {
    Q_OBJECT
public:
    ScriptMessageBridge(QWebEnginePage* page, QStringList handlerNames, QObject* parent = nullptr);

    const QStringList& handlerNames() const { return names_; }

    // Called by the page's script through the channel.
    Q_INVOKABLE void post(const QString& secret, const QString& name, const QVariant& body);

signals:
    // A message from the page's main frame under one of the names; body is text, a number, a bool, a
    // QVariantMap/QVariantList (a posted object) or invalid for undefined/null.
    void messageReceived(const QString& name, const QVariant& body);

private:
    QString script() const;

    QWebEnginePage* page_;
    QStringList names_;
    QString secret_;
    QWebChannel* channel_;
};

} // namespace velmora::platform
