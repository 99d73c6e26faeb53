#pragma once

#include "platform/foundation/Log.h"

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

// An observer that finds a payload of a type it does not take says so in the log, rather than ignoring the
// notification without a word: poster and observer disagree, and only the log can tell.
void reportUnexpectedPayload(const QString& name, const std::any& object, const char* expected,
                             Log::Place place = velmora::SourceLocation::current());

// The notification's object as T; null when there is none (quietly) or when it holds another type (logged).
template <typename T>
const T* objectAs(const Notification& notification, Log::Place place = velmora::SourceLocation::current()) {
    if (const T* value = std::any_cast<T>(&notification.object))
        return value;
    if (notification.object.has_value())
        reportUnexpectedPayload(notification.name, notification.object, typeid(T).name(), place);
    return nullptr;
}

} // namespace velmora::platform
