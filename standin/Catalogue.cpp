/*
 * Builds 64 products from the loop index alone and turns them into JSON for store items, products,
 * filters and lens descriptions. The constructor fills the item list once by modular arithmetic
 * over small word tables, and the remaining methods only read it. Lenses and filter groups are
 * static tables shared by all instances; an item refers to a lens by id and to a group by number.
 * storeItemJson() wraps productJson(), and the addresses in both start with the media base given
 * to the constructor.
 */
#include "standin/Catalogue.h"

#include <QDate>

namespace velmora::standin {

namespace {
// Ids run from 101 to 164. The count is also the modulus for the start days and equals the 8 x 8
// title pairs, so a larger one would repeat titles, and one sharing a factor with 37 would repeat
// days.
constexpr int itemCount = 64;
constexpr int firstId = 101;

// The constructor picks from these tables with literal moduli (8, 8, 5 and 4), so a change of
// length here must be made there too.
const char* const adjectives[] = {"Aurora",   "Nimbus", "Velvet", "Quartz",
                                  "Solstice", "Harbor", "Prism",  "Drift"};
const char* const garments[] = {"Parka", "Gown", "Blazer", "Cape", "Hoodie", "Kimono", "Vest", "Trench"};
const char* const vendors[] = {"Atelier Nord", "Studio Lumen", "Maison Verre", "Kobalt Works", "Orrery Lab"};
const char* const types[] = {"Outerwear", "Dress", "Top", "Accessory"};
// Runs parallel to types: the same index gives an item its type and its group. The numbers must
// exist in groups().
const int typeGroups[] = {3, 4, 5, 6};
} // namespace

// The order matters, since the constructor gives lenses out by position: a reordering changes the
// lens and the title of many items.
const QList<Lens>& Catalogue::lenses() {
    static const QList<Lens> all = {
        {QStringLiteral("lens-crimson"), QStringLiteral("Crimson Coat"), QStringLiteral("Atelier Nord"),
         QColor(220, 20, 20)},
        {QStringLiteral("lens-meadow"), QStringLiteral("Meadow Jacket"), QStringLiteral("Studio Lumen"),
         QColor(20, 170, 40)},
        {QStringLiteral("lens-cobalt"), QStringLiteral("Cobalt Suit"), QStringLiteral("Kobalt Works"),
         QColor(20, 60, 220)},
        {QStringLiteral("lens-sunflower"), QStringLiteral("Sunflower Dress"), QStringLiteral("Maison Verre"),
         QColor(240, 210, 20)},
        {QStringLiteral("lens-orchid"), QStringLiteral("Orchid Cape"), QStringLiteral("Orrery Lab"),
         QColor(210, 30, 200)},
        {QStringLiteral("lens-lagoon"), QStringLiteral("Lagoon Hoodie"), QStringLiteral("Studio Lumen"),
         QColor(20, 200, 220)},
        {QStringLiteral("lens-ember"), QStringLiteral("Ember Vest"), QStringLiteral("Atelier Nord"),
         QColor(245, 130, 10)},
        {QStringLiteral("lens-frost"), QStringLiteral("Frost Kimono"), QStringLiteral("Maison Verre"),
         QColor(245, 245, 245)},
    };
    return all;
}

// An unknown or empty id gives nullopt.
std::optional<Lens> Catalogue::lens(const QString& id) {
    for (const Lens& l : lenses())
        if (l.id == id)
            return l;
    return std::nullopt;
}

// The first four ids pair with typeGroups. The last two are added in productJson() for collectible
// items, on top of their ordinary group.
const QList<FilterGroup>& Catalogue::groups() {
    static const QList<FilterGroup> all = {{3, QStringLiteral("Outerwear")},
                                           {4, QStringLiteral("Dresses")},
                                           {5, QStringLiteral("Tops")},
                                           {6, QStringLiteral("Accessories")},
                                           {collectiblesGroupId, QStringLiteral("Collectibles")},
                                           {nftsGroupId, QStringLiteral("NFTs")}};
    return all;
}

// For i = 5 this gives id 106, "Harbor Parka" by Atelier Nord, a Dress in group 4. Its try-on
// starts on 2024-02-27 (5 * 37 = 185, 185 % 64 = 57 days on), it was created on 2023-12-07 (55 %
// 30 = 25 days back) and costs 45. As 5 % 13 == 5 it has no configuration, so it keeps that
// made-up title.
Catalogue::Catalogue(QString mediaBase) : mediaBase_(std::move(mediaBase)) {
    const QDate start(2024, 1, 1);
    for (int i = 0; i < itemCount; ++i) {
        CatalogueItem item;
        item.id = firstId + i;
        // The adjective changes with each item and the garment after every eight, so all 64 pairs
        // differ: i = 9 gives "Nimbus Gown".
        item.title = QStringLiteral("%1 %2").arg(QLatin1String(adjectives[i % 8]),
                                                 QLatin1String(garments[(i / 8) % 8]));
        item.vendor = QLatin1String(vendors[i % 5]);
        item.productType = QLatin1String(types[i % 4]);
        item.groupId = typeGroups[i % 4];
        // 37 and 64 share no factor: every item gets its own day, in an order unlike the ids.
        item.tryonStart =
            start.addDays((i * 37) % itemCount).toString(Qt::ISODate) + QStringLiteral("T10:00:00Z");
        // At most 29 days before the start date and at an earlier hour than the try-on, so an
        // item's creation precedes its try-on start.
        item.created = start.addDays(-((i * 11) % 30)).toString(Qt::ISODate) + QStringLiteral("T08:30:00Z");
        // Stays within 10 to 99. As 7 and 90 share no factor and there are fewer than 90 items, no
        // two prices are equal.
        item.price = 10 + (i * 7) % 90;
        // Each item begins with a lens, and the chain below then alters some. Its first match
        // wins: i = 57 meets both the first and the last condition, so it loses its configuration
        // but keeps its lens id.
        item.lensId = lenses()[i % lenses().size()].id;
        // The awkward ones the catalogue must cope with.
        if (i % 13 == 5)
            item.hasConfig = false;
        else if (i % 13 == 9)
            item.forAr = false;
        else if (i % 10 == 7)
            item.lensId.clear();
        // A look that the page can wear is called what the page calls it.
        if (item.hasConfig && !item.lensId.isEmpty())
            item.title = lens(item.lensId)->name;
        // Independent of the cases above, so an item can be collectible without having a
        // configuration, as i = 44 is.
        item.collectible = i % 6 == 2;
        // Three states: unset when i % 4 is 0, true for 1, false for 2 and 3. The type follows the
        // same remainder, so it is the Outerwear items that have no value.
        if (i % 4 != 0)
            item.isViewed = i % 4 == 1;
        // i = 0 stores a real zero, which is not the same as unset.
        if (i % 5 == 0)
            item.vaultLooks = i;
        item.hasContents = i % 3 == 0;
        items_.append(item);
    }
}

// Ids are consecutive in list order, so the position follows from the id: 164 is index 63, while
// 100 and 165 give nullptr. The pointer leads into this catalogue's own list and must not outlive
// it.
const CatalogueItem* Catalogue::item(int id) const {
    const int index = id - firstId;
    return index >= 0 && index < items_.size() ? &items_[index] : nullptr;
}

// The base is joined without a separator, so it has to end in "/". Product 101 with "png" gives
// "media/products/101/look-101.png" after it.
QString Catalogue::pictureAddress(int productId, const QString& extension) const {
    return mediaBase_ + QStringLiteral("media/products/%1/look-%1.%2").arg(productId).arg(extension);
}

QJsonObject Catalogue::productJson(const CatalogueItem& item, bool inCloset) const {
    // Image ids are derived from the product's: 101 has 1011 and 1012. They stay unique only while
    // n is a single digit.
    auto image = [&](int n, const QString& ext) {
        return QJsonObject{{QStringLiteral("id"), item.id * 10 + n},
                           {QStringLiteral("position"), n},
                           {QStringLiteral("width"), 1000},
                           {QStringLiteral("height"), 1000},
                           {QStringLiteral("src"), pictureAddress(item.id, ext)}};
    };
    // Lens names repeat as titles, so the handle ends in the id to stay unique, as in
    // "crimson-coat-101". The price goes out as text such as "45.00", unlike the numbers in
    // filtersJson().
    QJsonObject product{
        {QStringLiteral("id"), item.id},
        {QStringLiteral("title"), item.title},
        {QStringLiteral("vendor"), item.vendor},
        {QStringLiteral("product_type"), item.productType},
        {QStringLiteral("handle"), item.title.toLower().replace(QLatin1Char(' '), QLatin1Char('-')) +
                                       QStringLiteral("-%1").arg(item.id)},
        {QStringLiteral("status"), QStringLiteral("active")},
        {QStringLiteral("tags"), QStringLiteral("digital, ar, %1").arg(item.productType.toLower())},
        {QStringLiteral("body_html"), QStringLiteral("<p>A digital %1 by <strong>%2</strong>.</p>")
                                          .arg(item.productType.toLower(), item.vendor)},
        {QStringLiteral("images"),
         QJsonArray{image(1, QStringLiteral("png")), image(2, QStringLiteral("jpg"))}},
        {QStringLiteral("image"), image(1, QStringLiteral("png"))},
        {QStringLiteral("in_closet"), inCloset},
        {QStringLiteral("is_nft"), item.collectible},
        {QStringLiteral("variants"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), item.id * 100 + 1},
                                {QStringLiteral("position"), 1},
                                {QStringLiteral("price"), QStringLiteral("%1.00").arg(item.price)}}}},
    };
    // An item without a configuration sends an explicit null, so the key is present either way.
    // "is_nft" stands outside it, so a collectible item still shows that flag when its groups and
    // NFT data are gone.
    if (item.hasConfig) {
        QJsonArray groups{item.groupId};
        if (item.collectible) {
            groups.append(collectiblesGroupId);
            groups.append(nftsGroupId);
        }
        QJsonObject config{{QStringLiteral("camera_type"), QStringLiteral("front")},
                           {QStringLiteral("date_published"), item.created},
                           {QStringLiteral("is_accessible"), true},
                           {QStringLiteral("for_ar"), item.forAr},
                           {QStringLiteral("groups"), groups},
                           {QStringLiteral("for_camera"), true}};
        // Without a lens the key is left out rather than sent empty.
        if (!item.lensId.isEmpty())
            config.insert(QStringLiteral("lens_id"), item.lensId);
        if (item.collectible) {
            config.insert(QStringLiteral("nft_link"),
                          mediaBase_ + QStringLiteral("links/nft/%1").arg(item.id));
            config.insert(QStringLiteral("nft_id"), 9000 + item.id);
        }
        product.insert(QStringLiteral("config"), config);
    } else {
        product.insert(QStringLiteral("config"), QJsonValue::Null);
    }
    if (item.hasContents)
        product.insert(
            QStringLiteral("contents"),
            QJsonArray{QJsonObject{{QStringLiteral("priority"), 1},
                                   {QStringLiteral("content_type"), QStringLiteral("lens")},
                                   {QStringLiteral("content_file"),
                                    mediaBase_ + QStringLiteral("media/contents/%1.bin").arg(item.id)}}});
    // These test whether a value is set, not what it is: false and 0 are sent, and only unset
    // values drop the key.
    if (item.isViewed)
        product.insert(QStringLiteral("is_viewed"), *item.isViewed);
    if (item.vaultLooks)
        product.insert(QStringLiteral("number_of_vaultlooks"), *item.vaultLooks);
    return product;
}

// The outer id is the store item's, 1101 for product 101; the product's own id is inside.
QJsonObject Catalogue::storeItemJson(const CatalogueItem& item, bool inCloset) const {
    return {{QStringLiteral("id"), item.storeItemId()},
            {QStringLiteral("tryon_start"), item.tryonStart},
            {QStringLiteral("created"), item.created},
            {QStringLiteral("product"), productJson(item, inCloset)}};
}

QJsonObject Catalogue::filtersJson() const {
    QJsonArray groupList, groupNames, vendorList, typeList;
    for (const FilterGroup& g : groups()) {
        // Groups go out twice: as id and name pairs under "groups", and as bare names under
        // "group".
        groupList.append(QJsonObject{{QStringLiteral("id"), g.id}, {QStringLiteral("name"), g.name}});
        groupNames.append(g.name);
    }
    for (const char* v : vendors)
        vendorList.append(QLatin1String(v));
    for (const char* t : types)
        typeList.append(QLatin1String(t));
    // Taken from the items so that the range fits the prices served, here 10 to 97. first() needs
    // a list that isn't empty, which the constructor provides.
    int low = items_.first().price, high = low;
    for (const CatalogueItem& i : items_)
        low = std::min(low, i.price), high = std::max(high, i.price);
    return {{QStringLiteral("price_min"), low},
            {QStringLiteral("price_max"), high},
            {QStringLiteral("product_type"), typeList},
            {QStringLiteral("vendor"), vendorList},
            {QStringLiteral("groups"), groupList},
            {QStringLiteral("device_type"), QJsonArray{QStringLiteral("desktop"), QStringLiteral("mobile")}},
            {QStringLiteral("group"), groupNames}};
}

// The "%d" in the sequence pattern is sent as it stands, for the reader to put the frame number
// in.
QJsonObject Catalogue::lensDescription(const Lens& lens) const {
    const QString base = mediaBase_ + QStringLiteral("media/lenses/%1/").arg(lens.id);
    return {{QStringLiteral("id"), lens.id},
            {QStringLiteral("name"), lens.name},
            {QStringLiteral("iconUrl"), base + QStringLiteral("icon.png")},
            {QStringLiteral("cameraFacingPreference"), QStringLiteral("CAMERA_FACING_FRONT")},
            {QStringLiteral("lensCreator"), QJsonObject{{QStringLiteral("displayName"), lens.creator}}},
            {QStringLiteral("preview"),
             QJsonObject{
                 {QStringLiteral("imageUrl"), base + QStringLiteral("preview.png")},
                 {QStringLiteral("imageSequenceSize"), 12},
                 {QStringLiteral("imageSequenceWebpUrlPattern"), base + QStringLiteral("preview-%d.webp")}}},
            {QStringLiteral("snapcode"),
             QJsonObject{{QStringLiteral("imageUrl"), base + QStringLiteral("code.png")},
                         {QStringLiteral("deepLink"), base + QStringLiteral("open")}}}};
}

} // namespace velmora::standin
