#pragma once

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <any>
#include <functional>
#include <mutex>
#include <vector>

namespace velmora::platform {

struct Notification {
    QString name;
    std::any object;      // the posted object, any type; empty when none
    QVariantMap userInfo; // optional extra values
};

// The in-process notification center. Observers run on the poster's thread, in the order they were added.
// An observer tied to a context object is dropped when that object is destroyed.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    using Token = quint64;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification.
    Token addObserver(const QString& name, const QObject* context, Observer observer);
    void removeObserver(Token token);
    // Removes every observer tied to the context.
    void removeObservers(const QObject* context);

    void post(const QString& name, std::any object = {}, QVariantMap userInfo = {});
    void post(const Notification& notification);

private:
    struct Entry {
        Token token;
        QString name;
        QPointer<const QObject> context;
        bool hasContext;
        Observer observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

} // namespace velmora::platform
