#pragma once

#include "app/core/rest/JsonFields.h"
#include "app/shared/ProductImageModel.h"
#include "app/shared/ProductModelConfig.h"
#include "app/shared/ProductModelContents.h"
#include "app/shared/VariantModel.h"

#include <QList>
#include <QString>
#include <optional>

namespace velmora {

// One look. Of its fields the catalogue changes only isInCloset (like and dislike).
struct ProductModel {
    qint64 id = 0;
    QString title;
    QString vendor;
    QString productType;
    QString handle;
    QString status;
    QString tags;
    QString body;
    QList<ProductImageModel> images;
    ProductImageModel image;
    std::optional<ProductModelConfig> config;
    std::optional<QList<ProductModelContents>> contents;
    bool isInCloset = false;
    bool isNFT = false;
    std::optional<bool> isViewed;
    std::optional<qint64> number_of_vaultlooks;
    QList<VariantModel> variants;

    // The lens the web camera applies; a missing configuration or lens is the empty text.
    QString lensId() const { return config && config->lens_id ? *config->lens_id : QString(); }
    bool isForAr() const { return config && config->for_ar.value_or(false); }

    static ProductModel fromJson(const json::Json& object, const std::string& path);
    json::Json toJson() const;
};
VELMORA_JSON_RECORD(ProductModel)

} // namespace velmora
