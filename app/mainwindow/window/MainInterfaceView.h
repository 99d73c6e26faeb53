#pragma once

#include "app/core/rest/TopMenuItem.h"
#include "app/gallery/GalleryServiceProtocol.h"
#include "app/mainwindow/capture/HUDBottomView.h"
#include "app/mainwindow/capture/HUDBtmProtocol.h"
#include "app/mainwindow/capture/VideoCapture.h"
#include "app/mainwindow/menu/ShareAppButtonView.h"
#include "app/mainwindow/window/MainInterfaceDelegate.h"
#include "app/mainwindow/window/StartWearingPopoverController.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace velmora {

class WebView;
class CameraExtensionActions;

// The camera area of the main window: the web camera page at the page's aspect ratio over a dark
// backdrop, the share button, the large countdown label and the capture bar's place. It carries out the
// menus' requests, the capture bar's look switch and wear-in button, and shows the camera extension's
// status lines in the debug window.
class MainInterfaceView : public QWidget, public HUDBtmProtocol {
    Q_OBJECT
public:
    explicit MainInterfaceView(QWidget* parent = nullptr);
    ~MainInterfaceView() override;

    // The one web camera view of the application.
    QPointer<WebView> webView;
    bool willUninstall = false;
    bool mustUpdateToNewVersion = false;
    MainInterfaceDelegate* delegate = nullptr;

    QLabel* timerLabel() const { return timerLabel_; }
    ShareAppButtonView* hostButtonView() const { return hostButtonView_; }
    // The capture bar's host, 80 high along the bottom; the anchor of the wear-in popover.
    QWidget* hostView() const { return hostView_; }
    void setHostView(QWidget* captureBar);
    StartWearingPopoverController* popover() const { return popover_; }

    void handleTopMenuSelection(TopMenuItem item);
    // Enables the install and uninstall menu items by whether the virtual camera is present.
    void updateCameraMenuItems();
    void updateInfoFromExtension(const std::optional<QString>& object);
    // The page's height follows its width at the page's own ratio.
    void updateWebViewHeight();

    // What the capture bar asks of its host.
    void wearInTapped() override;
    void makePhoto() override;
    void toggleVideoRecording() override;
    bool pageIsShowing() const override;
    void showTimerLabel(int count) override;
    void hideTimerLabel() override;
    void turnEffectOn() override;
    void turnEffectOff() override;
    HUDBottomView* captureBar() const { return captureBar_; }
    VideoCapture* videoCapture() const { return videoCapture_; }
    GalleryServiceProtocol* galleryService() const { return galleryService_.get(); }
    // Opens the profile panel for a signed-in user, else the sign-in panel.
    void settingsTap();
    // Puts the share link on the clipboard.
    static void copyShareLink();
    // Opens the call-platform guides unless they are open; records that the user has seen them.
    void showTutorial();
    // What opens the guide window (the guide window controller's own opening unless replaced).
    static std::function<void()>& tutorialPresenter();
    // The camera extension requests of the top menu and their outcome handler.
    CameraExtensionActions* extensionActions() const { return extensionActions_; }

    // Control characters of a text from the other program, made visible so that it cannot fake lines.
    static QString escapeControlCharacters(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // The camera-access alert, its "Preferences" leading to the privacy settings.
    static void showCameraDeniedAlert();

private:
    // The page is added only once the camera may be used.
    void requestCameraAuthorization();
    void addWebView();
    void layoutChildren();

    CameraExtensionActions* extensionActions_ = nullptr;
    quint64 extensionObserver_ = 0;
    QPointer<QLabel> timerLabel_;
    QPointer<ShareAppButtonView> hostButtonView_;
    QPointer<QWidget> hostView_;
    std::unique_ptr<GalleryServiceProtocol> galleryService_;
    QPointer<VideoCapture> videoCapture_;
    QPointer<HUDBottomView> captureBar_;
    QPointer<StartWearingPopoverController> popover_;
    QPointer<QWidget> webViewCurtain_;
    int webViewHeight_ = 0;
};

} // namespace velmora
