#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

namespace velmora {

// An image view that shows its image aspect-filled: scaled to cover the whole view, centred, cropped.
class MyAspectFillImageNSImageView : public QWidget {
    Q_OBJECT
public:
    explicit MyAspectFillImageNSImageView(QWidget* parent = nullptr);

    // Runs each time the view gets a new layer, i.e. once per image set.
    std::function<void()> layerDidSet;

    void setImage(const QImage& image);
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

} // namespace velmora
