/*
 * Keeps a list of observers under a mutex and calls the matching ones, on the poster's thread, for
 * each notification. A post copies the matching entries under the lock and calls them without it,
 * checking before each call that the entry is still registered. Payloads of the wrong type are
 * reported through the log with readable type names.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>

namespace velmora::platform {

namespace {
// The demangled text is malloc'ed and belongs to the caller, hence the free; when demangling fails
// the mangled name is used as it is.
QString readableTypeName(const char* mangled) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}
} // namespace

void reportUnexpectedPayload(const QString& name, const std::any& object, const char* expected,
                             Log::Place place) {
    Log::warning("NotificationCenter", "post(_:object:userInfo:)",
                 {QStringLiteral("payload of %1 ignored: %2 where %3 was expected")
                      .arg(name, readableTypeName(object.type().name()), readableTypeName(expected))},
                 place);
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

// Tokens count up from 1 and are not handed out again after a removal, so a stale token cannot
// remove a newer observer. hasContext is stored because a QPointer whose object was destroyed
// looks the same as one that never had an object.
NotificationCenter::Token NotificationCenter::addObserver(const QString& name, const QObject* context,
                                                          Observer observer) {
    std::lock_guard lock(mutex_);
    Token token = next_++;
    entries_.push_back(Entry{token, name, context, context != nullptr, std::move(observer)});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

// The hasContext test keeps observers added without a context when nullptr is passed.
void NotificationCenter::removeObservers(const QObject* context) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [context](const Entry& e) { return e.hasContext && e.context == context; });
}

void NotificationCenter::post(const QString& name, std::any object, QVariantMap userInfo) {
    post(Notification{name, std::move(object), std::move(userInfo)});
}

// Suppose A, B and C match, and A removes C and adds D: B still runs, C is skipped, and D waits
// for the next post.
void NotificationCenter::post(const Notification& notification) {
    std::vector<Entry> matching;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [](const Entry& e) { return e.hasContext && e.context.isNull(); });
        for (const Entry& e : entries_)
            if (e.name.isEmpty() || e.name == notification.name)
                matching.push_back(e);
    }
    // Called outside the lock: an observer may post or add observers itself.
    for (const Entry& e : matching) {
        // An observer called earlier in this loop may have destroyed this context.
        if (e.hasContext && e.context.isNull())
            continue;
        {
            std::lock_guard lock(mutex_);
            bool stillThere = std::any_of(entries_.begin(), entries_.end(),
                                          [&](const Entry& x) { return x.token == e.token; });
            if (!stillThere)
                continue;
        }
        e.observer(notification);
    }
}

} // namespace velmora::platform
