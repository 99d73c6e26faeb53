#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

namespace velmora {

// A rounded container for one e-mail field that tints the field red while its text is no valid address.
class EmailFieldView : public QWidget {
    Q_OBJECT
public:
    explicit EmailFieldView(QWidget* parent = nullptr);

    QLineEdit* emailField() const { return emailField_; }
    // Whether the field currently shows its red tint.
    bool isTinted() const { return tinted_; }

    static bool isValidEmail(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void controlTextDidChange(const QString& text);

    QPointer<QLineEdit> emailField_;
    bool tinted_ = false;
};

} // namespace velmora
