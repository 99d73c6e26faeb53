#pragma once

#include <QPushButton>

namespace velmora {

// A button whose content is drawn inset by adjustable paddings (the sign-in panel's provider buttons).
class NSButtonWithImageSpacing : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(qreal verticalImagePadding MEMBER verticalImagePadding)
    Q_PROPERTY(qreal horizontalImagePadding MEMBER horizontalImagePadding)
public:
    explicit NSButtonWithImageSpacing(const QString& title = {}, QWidget* parent = nullptr);

    qreal verticalImagePadding = 0;
    qreal horizontalImagePadding = 0;

    // Where the content is drawn: moved by the paddings, narrowed by the image and the horizontal padding.
    QRectF drawingRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

} // namespace velmora
