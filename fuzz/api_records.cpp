#include "app/catalogue/filters/ServerFiltersModel.h"
#include "app/catalogue/service/ProductsResponseModel.h"
#include "app/catalogue/service/StoreProductsResponseModel.h"
#include "app/core/rest/AppVersionModel.h"
#include "app/core/rest/CurrentUserModel.h"
#include "app/core/rest/TokenConvertModel.h"
#include "app/shared/StoreProductModel.h"

#include <cstdint>
#include <cstdlib>

using namespace velmora;

namespace {

// A record that decodes is written again as the caches write it, and that text decodes once more.
template <typename T> void decodeAndRewrite(const QByteArray& body) {
    const std::optional<T> record = json::decode<T>(body);
    if (!record)
        return;
    if (!json::decode<T>(json::encode(*record)))
        std::abort();
}

} // namespace

// An answer of the REST API, or a cache file written from one: the first byte picks the record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 7) {
    case 0:
        decodeAndRewrite<StoreProductsResponseModel>(body);
        break;
    case 1:
        decodeAndRewrite<ProductsResponseModel>(body);
        break;
    case 2:
        decodeAndRewrite<ServerFiltersModel>(body);
        break;
    case 3:
        decodeAndRewrite<QList<StoreProductModel>>(body);
        break;
    case 4:
        decodeAndRewrite<CurrentUserModel>(body);
        break;
    case 5:
        decodeAndRewrite<TokenConvertModel>(body);
        break;
    default:
        decodeAndRewrite<AppVersionModel>(body);
        break;
    }
    return 0;
}
