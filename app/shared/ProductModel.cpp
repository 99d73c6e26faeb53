/*
 * Converts a product between its JSON object and the struct, one key per member. Both directions
 * list the same seventeen keys by hand, so a renamed or added key must be changed in both or a
 * written product will not read back the same. Pictures, variants, config and contents are
 * converted as nested records by the JSON helpers.
 */
#include "app/shared/ProductModel.h"

namespace velmora {

ProductModel ProductModel::fromJson(const json::Json& object, const std::string& path) {
    ProductModel p;
    p.id = json::required<qint64>(object, "id", path);
    p.title = json::required<QString>(object, "title", path);
    p.vendor = json::required<QString>(object, "vendor", path);
    // Several keys differ from their members: product_type here, body_html for body, in_closet for
    // isInCloset. The key is the outside format, so renaming a member must leave it alone.
    p.productType = json::required<QString>(object, "product_type", path);
    p.handle = json::required<QString>(object, "handle", path);
    p.status = json::required<QString>(object, "status", path);
    p.tags = json::required<QString>(object, "tags", path);
    p.body = json::required<QString>(object, "body_html", path);
    p.images = json::required<QList<ProductImageModel>>(object, "images", path);
    // Read from its own key, not taken from the images list; both keys are required.
    p.image = json::required<ProductImageModel>(object, "image", path);
    // Four keys are read as optional: config, contents, is_viewed and number_of_vaultlooks. The
    // other thirteen go through json::required.
    p.config = json::optional<ProductModelConfig>(object, "config", path);
    p.contents = json::optional<QList<ProductModelContents>>(object, "contents", path);
    p.isInCloset = json::required<bool>(object, "in_closet", path);
    p.isNFT = json::required<bool>(object, "is_nft", path);
    p.isViewed = json::optional<bool>(object, "is_viewed", path);
    p.number_of_vaultlooks = json::optional<qint64>(object, "number_of_vaultlooks", path);
    p.variants = json::required<QList<VariantModel>>(object, "variants", path);
    return p;
}

json::Json ProductModel::toJson() const {
    json::Json o = json::Json::object();
    json::put(o, "id", id);
    json::put(o, "title", title);
    json::put(o, "vendor", vendor);
    json::put(o, "product_type", productType);
    json::put(o, "handle", handle);
    json::put(o, "status", status);
    json::put(o, "tags", tags);
    json::put(o, "body_html", body);
    json::put(o, "images", images);
    json::put(o, "image", image);
    // The optional members are handed to put as they are, without a check here for a missing
    // value.
    json::put(o, "config", config);
    json::put(o, "contents", contents);
    json::put(o, "in_closet", isInCloset);
    json::put(o, "is_nft", isNFT);
    json::put(o, "is_viewed", isViewed);
    json::put(o, "number_of_vaultlooks", number_of_vaultlooks);
    json::put(o, "variants", variants);
    return o;
}

} // namespace velmora
