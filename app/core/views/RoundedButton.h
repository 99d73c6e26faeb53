#pragma once

#include <QPushButton>

namespace velmora {

// The pill-shaped button of the application's windows: upper-case title, black on white or the reverse.
class RoundedButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool isBlack MEMBER isBlack)
public:
    explicit RoundedButton(const QString& title = {}, QWidget* parent = nullptr);

    bool isBlack = true;
    // Applies the look; run again after isBlack or the size changed.
    void setUp();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};

} // namespace velmora
