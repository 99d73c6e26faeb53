#include "app/shared/SnapLensWebObject.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>
#include <cstdint>

using velmora::SnapLensWebObject;

// What the page posts: the lens description as text, and any script message body as the page's bridge
// hands it over (a JSON value turned into a body value, then written back as text for the log).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)SnapLensWebObject::decode(bytes);

    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + bytes + "]");
    if (!wrapped.isArray() || wrapped.array().size() != 1)
        return 0;
    const QVariant body = wrapped.array().at(0).toVariant();
    if (body.typeId() == QMetaType::QString)
        (void)SnapLensWebObject::decode(body.toString().toUtf8());
    else
        (void)QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact);
    return 0;
}
