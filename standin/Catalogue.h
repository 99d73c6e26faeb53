#pragma once

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace velmora::standin {

// One look the web camera page can put on: a garment in a strong colour that a test can recognise.
struct Lens {
    QString id;
    QString name;
    QString creator;
    QColor colour;
};

struct CatalogueItem {
    int id = 0; // the product's id; its store item's id is storeItemId(), another number
    int storeItemId() const { return id + storeItemIdOffset; }
    static constexpr int storeItemIdOffset = 1000;
    QString title;
    QString vendor;
    QString productType;
    QString tryonStart;
    QString created;
    int price = 0;
    int groupId = 0;
    bool hasConfig = true;
    bool forAr = true;
    QString lensId; // empty: a configuration without "lens_id"
    bool collectible = false;
    std::optional<bool> isViewed;
    std::optional<int> vaultLooks;
    bool hasContents = false;
};

struct FilterGroup {
    int id;
    QString name;
};

// The catalogue the REST stand-in serves: made up in code, the same at every start.
class Catalogue {
public:
    explicit Catalogue(QString mediaBase);

    static const QList<Lens>& lenses();
    static std::optional<Lens> lens(const QString& id);
    static const QList<FilterGroup>& groups();
    static constexpr int collectiblesGroupId = 7;
    static constexpr int nftsGroupId = 8;

    const QList<CatalogueItem>& items() const { return items_; }
    const CatalogueItem* item(int id) const;

    QJsonObject productJson(const CatalogueItem& item, bool inCloset) const;
    QJsonObject storeItemJson(const CatalogueItem& item, bool inCloset) const;
    QJsonObject filtersJson() const;
    // The lens description the page posts after applying a lens.
    QJsonObject lensDescription(const Lens& lens) const;
    QString pictureAddress(int productId, const QString& extension) const;

private:
    QString mediaBase_;
    QList<CatalogueItem> items_;
};

} // namespace velmora::standin
