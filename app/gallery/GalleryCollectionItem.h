#pragma once

#include "app/gallery/GalleryItemDelegate.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QUrl>
#include <QWidget>
#include <optional>

class QPropertyAnimation;

namespace velmora {

// One file of the collection variant: its picture filling the square and, while the pointer is over it,
// preview, export and delete buttons, the item grown by 4 % about its centre.
class GalleryCollectionItem : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* identifier = "CollectionViewItem";
    static constexpr double hoverScale = 1.04;

    explicit GalleryCollectionItem(QWidget* parent = nullptr);

    QLabel* productImageView() const { return productImageView_; }
    QPushButton* previewButton() const { return previewButton_; }
    QPushButton* downloadButton() const { return downloadButton_; }
    QPushButton* deleteButton() const { return deleteButton_; }

    const std::optional<QUrl>& fileURL() const { return fileURL_; }
    void setFileURL(const std::optional<QUrl>& url);
    GalleryItemDelegate* delegate() const { return delegate_; }
    void setDelegate(GalleryItemDelegate* delegate) { delegate_ = delegate; }

    // Where the owner lays the item out; hovering grows it from there.
    void setBaseGeometry(const QRect& rect);
    // Placeholder first, then the file's picture (a video's preview) when it reads and decodes.
    void loadPicture();

    void previewImage();
    void downloadImage();
    void deleteImage();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scaleTo(double scale);
    void placeButtons();

    QLabel* productImageView_;
    QPushButton* previewButton_;
    QPushButton* downloadButton_;
    QPushButton* deleteButton_;
    std::optional<QUrl> fileURL_;
    GalleryItemDelegate* delegate_ = nullptr;
    QRect base_;
    QPropertyAnimation* scale_ = nullptr;
};

} // namespace velmora
