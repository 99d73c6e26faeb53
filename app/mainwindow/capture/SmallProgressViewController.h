#pragma once

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

namespace velmora {

// The progress sheet: a spinning indicator and one line of text that its owner sets. The owner shows it
// over its window (window-modal, like a sheet) and dismisses it itself.
class SmallProgressViewController : public QDialog {
    Q_OBJECT
public:
    explicit SmallProgressViewController(QWidget* parent = nullptr);

    QProgressBar* progressIndicator() const { return progressIndicator_; }
    QLabel* progressLabel() const { return progressLabel_; }
    QString text;

    // The text on the sheet, kept in `text` as well.
    void setProgressText(const QString& value);
    // Shows the sheet over `host`'s window without blocking the caller.
    void presentAsSheet();
    void dismiss();

private:
    QPointer<QProgressBar> progressIndicator_;
    QPointer<QLabel> progressLabel_;
};

} // namespace velmora
