#pragma once

#include <QColor>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

class QWebEnginePage;
class QWebChannel;

namespace velmora::test {

// Test scaffolding: gives a page window.webkit.messageHandlers.<name>.postMessage(body) and keeps
// every message it posts, in order.
class PageBridge : public QObject {
    Q_OBJECT
public:
    struct Message {
        QString name;
        QVariant body;
    };

    explicit PageBridge(QWebEnginePage* page);

    const QList<Message>& messages() const { return messages_; }
    QList<Message> messagesNamed(const QString& name) const;
    // Waits until the page has posted `count` messages under the name.
    bool waitForMessages(const QString& name, int count = 1, int timeoutMs = 60000) const;

    // Evaluates script in the page and waits for its result.
    QVariant evaluate(const QString& script, int timeoutMs = 30000) const;
    // Dispatches a window event the way the application's web camera does.
    void dispatch(const QString& eventScript) const { evaluate(eventScript); }
    // The canvas's pixel at the centre of the picture.
    QColor centrePixel() const;

public slots:
    void post(const QString& name, const QVariant& body);

private:
    QWebEnginePage* page_;
    QWebChannel* channel_;
    QList<Message> messages_;
};

// Colours within `tolerance` per channel: the page's colours go through scaling and video coding.
bool near(const QColor& a, const QColor& b, int tolerance = 45);

} // namespace velmora::test
