#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <type_traits>
#include <utility>

namespace velmora {

// Continues a future fulfilled on the main thread, but only while `context` lives. Qt's own
// .then(context, ...) asserts when the context is gone by the time the answer comes (a screen closed
// while its request was out); here that step is skipped and the future it gives finishes empty.
template <typename T, typename Function>
QFuture<void> continueWhileAlive(QFuture<T> future, QObject* context, Function&& function) {
    QPointer<QObject> guard(context);
    if constexpr (std::is_void_v<T>) {
        static_assert(std::is_void_v<std::invoke_result_t<Function>>);
        return future.then(QtFuture::Launch::Sync,
                           [guard, function = std::forward<Function>(function)]() mutable {
                               if (guard)
                                   function();
                           });
    } else {
        static_assert(std::is_void_v<std::invoke_result_t<Function, T>>);
        return future.then(QtFuture::Launch::Sync,
                           [guard, function = std::forward<Function>(function)](T value) mutable {
                               if (guard)
                                   function(std::move(value));
                           });
    }
}

} // namespace velmora
