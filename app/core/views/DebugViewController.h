#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace velmora {

// Content of the debug window: the application's status lines and those the camera extension reports.
class DebugViewController : public QWidget {
    Q_OBJECT
public:
    explicit DebugViewController(QWidget* parent = nullptr);

    // Each replaces the whole view and scrolls it to the end.
    void setMainText(const QString& text);
    void setExtensionText(const QString& text);
    const QString& mainText() const { return mainText_; }
    const QString& extensionText() const { return extensionText_; }

    QPlainTextEdit* mainAppTextLabel() const { return mainAppTextLabel_; }
    QPlainTextEdit* extensionTextLabel() const { return extensionTextLabel_; }

public slots:
    // Empties the extension view only; the kept text comes back with the next line.
    void clearLog();

private:
    static void showAtEnd(QPlainTextEdit* view, const QString& text);

    QPlainTextEdit* mainAppTextLabel_;
    QPlainTextEdit* extensionTextLabel_;
    QPushButton* clearButton_;
    QString mainText_;
    QString extensionText_;
};

} // namespace velmora
