/*
 * Derives sized picture addresses from src, and hashes and converts the picture record.
 * displayImageURL tries sizedImageURL with one extension after another, while hash feeds the same
 * five fields that equality compares. A field added to the record has to be added to equality,
 * hash and both JSON methods together.
 */
#include "app/shared/ProductImageModel.h"

#include <QHashFunctions>
#include <bit>
#include <cstdint>

namespace velmora {

std::optional<QString> ProductImageModel::sizedImageURL(const QString& extension, qint64 width,
                                                        qint64 height) const {
    const QString search = QStringLiteral(".") + extension;
    if (!src.contains(search, Qt::CaseSensitive))
        return std::nullopt;
    // With "png", 1000 and 1000, "look.png" becomes "look_1000x1000.png".
    const QString replacement =
        QStringLiteral("_") + QString::number(width) + QStringLiteral("x") + QString::number(height) + search;
    QString result = src;
    result.replace(search, replacement, Qt::CaseSensitive);
    return result;
}

QString ProductImageModel::displayImageURL() const {
    // The order decides when several extensions occur: "a.jpg.png" matches png first and gives
    // "a.jpg_1000x1000.png". "jpg" does not match ".jpeg", so both are listed.
    for (const char* ext : {"png", "jpg", "jpeg", "bmp"}) {
        if (auto url = sizedImageURL(QString::fromLatin1(ext), 1000, 1000))
            return *url;
    }
    return {};
}

std::size_t ProductImageModel::hash() const {
    // -0 is fed as 0 so that equal sizes hash alike.
    auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f == 0.0f ? 0.0f : f); };
    QtPrivate::QHashCombine combine;
    std::size_t h = 0;
    h = combine(h, id);
    h = combine(h, position);
    h = combine(h, bits(width));
    h = combine(h, bits(height));
    h = combine(h, src);
    return h;
}

ProductImageModel ProductImageModel::fromJson(const json::Json& object, const std::string& path) {
    ProductImageModel i;
    i.id = json::required<qint64>(object, "id", path);
    i.position = json::required<qint64>(object, "position", path);
    i.width = json::required<float>(object, "width", path);
    i.height = json::required<float>(object, "height", path);
    i.src = json::required<QString>(object, "src", path);
    return i;
}

json::Json ProductImageModel::toJson() const {
    json::Json o = json::Json::object();
    json::put(o, "id", id);
    json::put(o, "position", position);
    json::put(o, "width", width);
    json::put(o, "height", height);
    json::put(o, "src", src);
    return o;
}

} // namespace velmora
