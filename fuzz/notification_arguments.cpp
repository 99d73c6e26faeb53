#include "platform/foundation/PostedNotification.h"

#include <QVariantMap>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

using velmora::platform::PostedNotification;

namespace {

// One argument of any of the shapes a D-Bus signal can carry to us.
QVariant argument(FuzzedDataProvider& input, int depth) {
    switch (input.ConsumeIntegralInRange<int>(0, depth > 2 ? 5 : 7)) {
    case 0:
        return QString::fromUtf8(input.ConsumeRandomLengthString(256));
    case 1:
        return input.ConsumeBool();
    case 2:
        return input.ConsumeIntegral<int>();
    case 3:
        return input.ConsumeFloatingPoint<double>();
    case 4:
        return QByteArray::fromStdString(input.ConsumeRandomLengthString(64));
    case 5:
        return QVariant();
    case 6: {
        QVariantList list;
        for (int i = input.ConsumeIntegralInRange<int>(0, 4); i > 0; --i)
            list << argument(input, depth + 1);
        return list;
    }
    default: {
        QVariantMap map;
        for (int i = input.ConsumeIntegralInRange<int>(0, 3); i > 0; --i)
            map.insert(QString::fromUtf8(input.ConsumeRandomLengthString(16)), argument(input, depth + 1));
        return map;
    }
    }
}

} // namespace

// The arguments of a "Posted" signal as anyone on the session bus may send them: only the one shape is
// taken, and what is taken survives being posted again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    QVariantList arguments;
    for (int i = input.ConsumeIntegralInRange<int>(0, 5); i > 0; --i)
        arguments << argument(input, 0);
    const std::optional<PostedNotification> posted = PostedNotification::fromArguments(arguments);
    if (!posted)
        return 0;
    const std::optional<PostedNotification> again = PostedNotification::fromArguments(posted->arguments());
    if (!again || again->name != posted->name || again->object != posted->object)
        std::abort();
    return 0;
}
