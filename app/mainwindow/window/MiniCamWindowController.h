#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <memory>

namespace velmora {

// The content of the one-point window: the page's web view behind a transparent button that brings the
// main window back.
class MiniCamViewController : public QWidget {
    Q_OBJECT
public:
    explicit MiniCamViewController(QWidget* parent = nullptr);
    ~MiniCamViewController() override;

    QPushButton* restoreButton() const { return restoreButton_; }
    QWidget* webView() const { return webView_; }

    // Keeps the page view and puts it behind the button; the view keeps its own size.
    void setWebView(QWidget* webView);
    // Posts "deminiaturizeIfNeeded": the main window comes back and takes the page.
    void restoreMainWindow();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* restoreButton_;
    QPointer<QWidget> webView_;
};

// The one-point window that holds the page's web view while the main window is away, so that the page
// keeps rendering and streaming to the virtual camera. It floats above other windows, is on every
// workspace, stays out of the task bar and the window cycle, and stays on screen when the application
// hides.
class MiniCamWindowController {
public:
    MiniCamWindowController();
    ~MiniCamWindowController();
    MiniCamWindowController(const MiniCamWindowController&) = delete;
    MiniCamWindowController& operator=(const MiniCamWindowController&) = delete;

    // Made on first use and kept for the run.
    static MiniCamWindowController& shared();
    static bool exists();
    // The session's show and close requests reach the shared controller from now on (once is enough).
    static void connectToSession();

    QWidget* window() const { return window_.get(); }
    MiniCamViewController* contentViewController() const { return content_; }

    void showWindow();
    void close();

    // Where the window sits: (1269, 647) from the screen's bottom-left corner, one point square.
    static QRect frameOnScreen(const QRect& screenGeometry);

private:
    void windowDidLoad();

    std::unique_ptr<QWidget> window_;
    QPointer<MiniCamViewController> content_;
};

} // namespace velmora
