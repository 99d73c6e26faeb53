/*
 * Builds server answers as JSON objects: a full product, and a store item that wraps it.
 */
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace velmora::test {

// A complete look as the server sends it; tests change single keys to show one rule.
inline nlohmann::json sampleProductJson(long long id, const std::string& lensId = "lens-a") {
    // The braces decide the JSON type: a list of pairs that start with a string becomes an object,
    // and one more pair of braces around it makes an array. So "images" is an array of one object,
    // "image" the object alone.
    return {
        {"id", id},
        {"title", "Look " + std::to_string(id)},
        {"vendor", "Atelier Nord"},
        {"product_type", "outfit"},
        {"handle", "look-" + std::to_string(id)},
        {"status", "active"},
        {"tags", "red,coat"},
        {"body_html", "<p>A coat</p>"},
        {"images",
         {{{"id", 1}, {"position", 1}, {"width", 800}, {"height", 600.5}, {"src", "https://img/a.png"}}}},
        {"image",
         {{"id", 1}, {"position", 1}, {"width", 800}, {"height", 600.5}, {"src", "https://img/a.png"}}},
        {"config", {{"for_ar", true}, {"lens_id", lensId}, {"groups", {3, 9}}}},
        {"in_closet", false},
        {"is_nft", false},
        {"variants", {{{"id", 5}, {"position", 1}, {"price", "12.50"}}}},
    };
}

inline nlohmann::json sampleStoreItemJson(long long id,
                                          const std::string& tryonStart = "2024-01-01T00:00:00Z",
                                          const std::string& lensId = "lens-a") {
    // One id serves both levels: 7 gives a store item 7 that holds product 7, titled "Look 7".
    return {{"id", id},
            {"tryon_start", tryonStart},
            {"created", "2023-12-01"},
            {"product", sampleProductJson(id, lensId)}};
}

} // namespace velmora::test
