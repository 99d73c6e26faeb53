#pragma once

#include "app/core/rest/JsonFields.h"

#include <QString>
#include <cstddef>
#include <optional>

namespace velmora {

// One picture of a look. Sizes are 32-bit floats; equality compares them as numbers.
struct ProductImageModel {
    qint64 id = 0;
    qint64 position = 0;
    float width = 0;
    float height = 0;
    QString src;

    // The address of the picture at the given size: "<name>.<ext>" becomes "<name>_<w>x<h>.<ext>" at every
    // occurrence; no value when ".<ext>" does not occur (case-sensitive).
    std::optional<QString> sizedImageURL(const QString& extension, qint64 width, qint64 height) const;

    // The address the product cell and the details panel load: 1000 x 1000 with the first extension that
    // fits, else empty text.
    QString displayImageURL() const;

    std::size_t hash() const;

    friend bool operator==(const ProductImageModel& a, const ProductImageModel& b) {
        return a.id == b.id && a.position == b.position && a.width == b.width && a.height == b.height &&
               a.src == b.src;
    }

    static ProductImageModel fromJson(const json::Json& object, const std::string& path);
    json::Json toJson() const;
};
VELMORA_JSON_RECORD(ProductImageModel)

inline std::size_t qHash(const ProductImageModel& image, std::size_t seed = 0) {
    return image.hash() ^ seed;
}

} // namespace velmora

template <> struct std::hash<velmora::ProductImageModel> {
    std::size_t operator()(const velmora::ProductImageModel& image) const { return image.hash(); }
};
