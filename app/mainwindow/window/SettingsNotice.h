#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace velmora {

// The strip across the top of the camera area that says, once per run, which settings of velmora.conf are
// missing and what stays off without them. It stays until the person dismisses it.
class SettingsNotice : public QFrame {
    Q_OBJECT
public:
    // Made only when something is missing; nullptr otherwise.
    static SettingsNotice* createIfNeeded(QWidget* parent);

    QString text() const;

private:
    SettingsNotice(const QString& text, QWidget* parent);

    QLabel* label_ = nullptr;
    QPushButton* dismiss_ = nullptr;
};

} // namespace velmora
