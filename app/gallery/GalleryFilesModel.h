#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QUrl>

namespace velmora {

// Gallery files as QML lists them: the file, its kind, the picture that stands for it (the photo, or the
// preview beside a video; empty for any other file) and the product id in its name.
class GalleryFilesModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { UrlRole = Qt::UserRole + 1, TypeRole, PictureRole, ProductIdRole, NameRole };

    using QAbstractListModel::QAbstractListModel;

    const QList<QUrl>& urls() const { return urls_; }
    void setUrls(const QList<QUrl>& urls);
    int count() const { return int(urls_.size()); }
    Q_INVOKABLE QUrl urlAt(int row) const { return row >= 0 && row < count() ? urls_.at(row) : QUrl(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The picture of a file as an address of the gallery's image provider; empty when it has none.
    static QUrl pictureOf(const QUrl& url);

signals:
    void countChanged();

private:
    QList<QUrl> urls_;
};

} // namespace velmora
