/*
 * Checks the JSON rules of the catalogue records: which keys must be present, which may be null or
 * absent, and which number ranges are accepted. The tests build a valid JSON value, alter it, turn
 * it into bytes and decode it, so one bad field shows up as an empty result for the whole answer.
 * A further test encodes a decoded item and reads it back, as a cache would. The rest cover
 * equality, hashing and the building of sized image addresses.
 */
#include "app/catalogue/filters/ServerFiltersModel.h"
#include "app/catalogue/service/ProductStoreOutdatedResponseModel.h"
#include "app/catalogue/service/ProductsResponseModel.h"
#include "app/catalogue/service/StoreProductsResponseModel.h"
#include "tests/catalogue/CatalogueSamples.h"

#include <QSet>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <unordered_set>

using namespace velmora;
using Json = nlohmann::json;

namespace {

QByteArray bytes(const Json& j) {
    return QByteArray::fromStdString(j.dump());
}

// The inner braces around item make a list of one, because item is an object and not a name and
// value pair.
Json pageWith(const Json& item) {
    return {{"count", 1}, {"items", {item}}};
}

// The groups value needs its extra pair of braces: they make a list holding one object, where one
// pair fewer would give the object itself.
Json sampleFilters() {
    return {{"price_min", 0},
            {"price_max", 100},
            {"product_type", {"outfit"}},
            {"vendor", {"Atelier Nord"}},
            {"groups", {{{"id", 3}, {"name", "Coats"}}}},
            {"device_type", {"mac"}},
            {"group", {"Coats"}}};
}

} // namespace

TEST(CatalogueRecords, StorePageDecodesAllFields) {
    Json item = test::sampleStoreItemJson(11);
    item["product"]["contents"] = {{{"priority", 2}, {"content_type", "lens"}, {"content_file", "f.bin"}}};
    item["product"]["number_of_vaultlooks"] = 4;
    item["product"]["config"]["nft_id"] = 9007199254740993LL; // beyond double precision, kept exactly
    QString error;
    auto page =
        velmora::json::decode<StoreProductsResponseModel>(bytes({{"count", 77}, {"items", {item}}}), &error);
    ASSERT_TRUE(page) << error.toStdString();
    // The count is taken as sent and not checked against the list: 77 is kept although the page
    // holds one item.
    EXPECT_EQ(page->count, 77);
    ASSERT_EQ(page->items.size(), 1);
    const StoreProductModel& s = page->items[0];
    EXPECT_EQ(s.id, 11);
    EXPECT_EQ(s.tryonStart, "2024-01-01T00:00:00Z");
    EXPECT_EQ(s.product.body, "<p>A coat</p>");
    EXPECT_EQ(s.product.tags, "red,coat");
    EXPECT_FLOAT_EQ(s.product.image.width, 800.0f);
    EXPECT_FLOAT_EQ(s.product.image.height, 600.5f);
    EXPECT_EQ(s.product.lensId(), "lens-a");
    EXPECT_EQ(s.product.config->groups, (QList<qint64>{3, 9}));
    // This is 2^53 + 1; passing through a double would turn it into 9007199254740992.
    EXPECT_EQ(s.product.config->nft_id, 9007199254740993LL);
    EXPECT_EQ(s.product.variants[0].price, "12.50");
    ASSERT_TRUE(s.product.contents);
    EXPECT_EQ((*s.product.contents)[0].content_file, "f.bin");
    EXPECT_EQ(s.product.number_of_vaultlooks, 4);
    EXPECT_FALSE(s.product.isViewed);
}

// Each row changes one key of an otherwise valid page and says whether the whole page still decodes.
TEST(CatalogueRecords, PresenceAndTypeRulesDecideTheWholePage) {
    struct Row {
        const char* what;
        std::function<void(Json&)> change;
        bool decodes;
    };
    // Null is accepted for config, its lens_id, is_viewed, number_of_vaultlooks and contents, but
    // not for is_nft. Values are not converted between types: "800" is no width and 12.5 is no
    // price. A 32-bit float ends near 3.4028e38, so 3.4e38 passes and 1e39 fails. The large id is
    // 2^64 - 1, above the signed limit of 2^63 - 1.
    const std::vector<Row> rows = {
        {"no tryon_start", [](Json& i) { i.erase("tryon_start"); }, false},
        {"no created", [](Json& i) { i.erase("created"); }, false},
        {"config null", [](Json& i) { i["product"]["config"] = nullptr; }, true},
        {"config empty", [](Json& i) { i["product"]["config"] = Json::object(); }, true},
        {"config key null", [](Json& i) { i["product"]["config"]["lens_id"] = nullptr; }, true},
        {"config key of other type", [](Json& i) { i["product"]["config"]["for_ar"] = "true"; }, false},
        {"tags as list",
         [](Json& i) {
             i["product"]["tags"] = {"red", "coat"};
         },
         false},
        {"in_closet missing", [](Json& i) { i["product"].erase("in_closet"); }, false},
        {"is_nft null", [](Json& i) { i["product"]["is_nft"] = nullptr; }, false},
        {"is_viewed null", [](Json& i) { i["product"]["is_viewed"] = nullptr; }, true},
        {"number_of_vaultlooks null", [](Json& i) { i["product"]["number_of_vaultlooks"] = nullptr; }, true},
        {"contents null", [](Json& i) { i["product"]["contents"] = nullptr; }, true},
        {"width as text", [](Json& i) { i["product"]["image"]["width"] = "800"; }, false},
        // Beyond a 32-bit float it would become infinite, and a cached page could not be read back.
        {"width beyond a 32-bit float", [](Json& i) { i["product"]["image"]["width"] = 1e39; }, false},
        {"height at the largest 32-bit float", [](Json& i) { i["product"]["image"]["height"] = 3.4e38; },
         true},
        {"id as fraction", [](Json& i) { i["id"] = 1.5; }, false},
        {"id beyond 64-bit", [](Json& i) { i["id"] = 18446744073709551615ULL; }, false},
        {"variant price as number", [](Json& i) { i["product"]["variants"][0]["price"] = 12.5; }, false},
        {"image missing", [](Json& i) { i["product"].erase("image"); }, false},
        {"unknown key",
         [](Json& i) {
             i["product"]["surprise"] = {1, 2};
         },
         true},
    };
    for (const auto& row : rows) {
        // A fresh sample for each row keeps one row's change from affecting the next.
        Json item = test::sampleStoreItemJson(1);
        row.change(item);
        QString error;
        auto page = velmora::json::decode<StoreProductsResponseModel>(bytes(pageWith(item)), &error);
        EXPECT_EQ(bool(page), row.decodes) << row.what << " " << error.toStdString();
    }
}

TEST(CatalogueRecords, OtherAnswersFollowTheSameRules) {
    // A closet page holds products, which carry no listing dates.
    auto closet = velmora::json::decode<ProductsResponseModel>(
        bytes({{"count", 1}, {"items", {test::sampleProductJson(4)}}}));
    ASSERT_TRUE(closet);
    EXPECT_EQ(closet->items[0].id, 4);

    EXPECT_TRUE(
        velmora::json::decode<StoreProductsResponseModel>(bytes({{"count", 5}, {"items", Json::array()}})));

    auto filters = velmora::json::decode<ServerFiltersModel>(bytes(sampleFilters()));
    ASSERT_TRUE(filters);
    EXPECT_EQ(filters->groupId("Coats"), 3);
    EXPECT_FALSE(filters->groupId("coats"));
    // All seven keys are required, so dropping one from a fresh copy must fail the decode; "group"
    // and "groups" are separate keys.
    for (const char* key :
         {"price_min", "price_max", "product_type", "vendor", "groups", "device_type", "group"}) {
        Json f = sampleFilters();
        f.erase(key);
        EXPECT_FALSE(velmora::json::decode<ServerFiltersModel>(bytes(f))) << key;
    }
    // Prices are whole numbers here: 0.5 is refused and not rounded to 0.
    Json fraction = sampleFilters();
    fraction["price_min"] = 0.5;
    EXPECT_FALSE(velmora::json::decode<ServerFiltersModel>(bytes(fraction)));

    EXPECT_EQ(velmora::json::decode<ProductStoreOutdatedResponseModel>(bytes({{"is_out_of_date", true}}))
                  ->isOutOfDate,
              true);
    EXPECT_FALSE(velmora::json::decode<ProductStoreOutdatedResponseModel>(bytes(Json::object())));
    // The number 1 does not stand in for true.
    EXPECT_FALSE(velmora::json::decode<ProductStoreOutdatedResponseModel>(bytes({{"is_out_of_date", 1}})));
    EXPECT_FALSE(velmora::json::decode<ProductStoreOutdatedResponseModel>("not json"));
}

TEST(CatalogueRecords, CacheRoundTripLeavesAbsentOptionalsOut) {
    Json item = test::sampleStoreItemJson(21);
    // Replaces the whole sample config, so that lens_id is its only key.
    item["product"]["config"] = {{"lens_id", "lens-z"}};
    item["product"]["is_viewed"] = true;
    auto original = velmora::json::decode<StoreProductModel>(bytes(item));
    ASSERT_TRUE(original);

    QList<StoreProductModel> list{*original};
    const QByteArray stored = velmora::json::encode(list);
    const Json written = Json::parse(stored.toStdString());
    const Json& product = written[0]["product"];
    // An optional without a value is left out and not written as null.
    EXPECT_FALSE(product.contains("contents"));
    EXPECT_FALSE(product.contains("number_of_vaultlooks"));
    // Compares the whole object, so an extra config key would fail here even if its value were
    // null.
    EXPECT_EQ(product["config"], Json({{"lens_id", "lens-z"}}));
    EXPECT_EQ(product["is_viewed"], true);

    auto back = velmora::json::decode<QList<StoreProductModel>>(stored);
    ASSERT_TRUE(back);
    // Re-encoding what was read gives the same bytes: every field came back with its value.
    EXPECT_EQ(velmora::json::encode(*back), stored);
    EXPECT_EQ((*back)[0].product.image, original->product.image);
    EXPECT_EQ((*back)[0].product.lensId(), "lens-z");
    EXPECT_FALSE((*back)[0].product.isForAr());
}

// The two records share listing id 5 but differ in date, lens and product id, and must still count
// as one.
TEST(CatalogueRecords, StoreItemIdentityIsItsIdAlone) {
    auto a = velmora::json::decode<StoreProductModel>(bytes(test::sampleStoreItemJson(5)));
    Json other = test::sampleStoreItemJson(5, "2020-01-01", "lens-other");
    other["product"]["id"] = 99;
    auto b = velmora::json::decode<StoreProductModel>(bytes(other));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(std::hash<StoreProductModel>()(*a), std::hash<StoreProductModel>()(*b));
    // QSet hashes through qHash and std::unordered_set through std::hash, so both must agree with
    // equality; otherwise a set could keep both records.
    EXPECT_EQ(QSet<StoreProductModel>({*a, *b}).size(), 1);
    EXPECT_EQ((std::unordered_set<StoreProductModel>{*a, *b}.size()), 1u);

    // The wrapper takes its listing id from the product, 99 and not b's own 5. A closet product
    // has no listing dates, so both stay empty.
    const StoreProductModel wrapped = StoreProductModel::wrappingClosetProduct(b->product);
    EXPECT_EQ(wrapped.id, 99);
    EXPECT_TRUE(wrapped.tryonStart.isEmpty() && wrapped.created.isEmpty());
}

TEST(CatalogueRecords, ImageEqualityAndHashFollowTheValues) {
    ProductImageModel a{1, 2, 0.0f, 10.0f, "https://img/x.png"};
    // 0.0f and -0.0f compare equal but differ in their sign bit, so a hash over the raw bytes
    // would break the rule that equal values have equal hashes.
    ProductImageModel negativeZero = a;
    negativeZero.width = -0.0f;
    EXPECT_EQ(a, negativeZero);
    EXPECT_EQ(a.hash(), negativeZero.hash());
    EXPECT_EQ(qHash(a), qHash(negativeZero));

    ProductImageModel otherSrc = a;
    otherSrc.src = "https://img/y.png";
    EXPECT_NE(a, otherSrc);

    ProductImageModel nan = a;
    nan.height = std::numeric_limits<float>::quiet_NaN();
    // Comparing the object with itself also rules out a shortcut that treats the same address as
    // equal.
    EXPECT_NE(nan, nan);
}

TEST(CatalogueRecords, SizedImageAddress) {
    struct Row {
        const char* src;
        const char* ext;
        std::optional<QString> sized;
    };
    // The size goes in before the dot of the extension, wherever that extension occurs, so
    // "a.png/b.png" changes in two places. Matching is case-sensitive, and "jpg" does not match
    // ".jpeg". Without a match the result is nullopt and not the unchanged address.
    const std::vector<Row> rows = {
        {"https://cdn/x/blue.png", "png", QString("https://cdn/x/blue_1000x1000.png")},
        {"https://cdn/x/blue.jpeg", "jpg", std::nullopt},
        {"https://cdn/x/blue.jpeg", "jpeg", QString("https://cdn/x/blue_1000x1000.jpeg")},
        {"https://cdn/x/BLUE.PNG", "png", std::nullopt},
        {"https://cdn/a.png/b.png", "png", QString("https://cdn/a_1000x1000.png/b_1000x1000.png")},
    };
    for (const auto& row : rows) {
        ProductImageModel image{1, 1, 1, 1, row.src};
        EXPECT_EQ(image.sizedImageURL(row.ext, 1000, 1000), row.sized) << row.src << " " << row.ext;
    }
    EXPECT_EQ((ProductImageModel{1, 1, 1, 1, "https://cdn/blue.jpeg"}.displayImageURL()),
              "https://cdn/blue_1000x1000.jpeg");
    // When no sized address can be built, displayImageURL() gives an empty text and does not fall
    // back to src.
    EXPECT_EQ((ProductImageModel{1, 1, 1, 1, "https://cdn/BLUE.PNG"}.displayImageURL()), "");
    // Width comes before height, and the numbers are written without digit grouping or padding.
    EXPECT_EQ((ProductImageModel{1, 1, 1, 1, "a.png"}.sizedImageURL("png", 12000, 7)), "a_12000x7.png");
}
