#pragma once

#include "app/core/TopMenuItem.h"

#include <QPointer>
#include <QWidget>

namespace velmora {

class WebView;
class CameraExtensionActions;

// The main window's page host. It reacts to the menus' requests and shows the camera extension's status
// lines in the debug window.
class MainInterfaceView : public QWidget {
    Q_OBJECT
public:
    explicit MainInterfaceView(QWidget* parent = nullptr);
    ~MainInterfaceView() override;

    // The one web camera view of the application.
    QPointer<WebView> webView;
    bool willUninstall = false;
    bool mustUpdateToNewVersion = false;

    void handleTopMenuSelection(TopMenuItem item);
    // Enables the install and uninstall menu items by whether the virtual camera is present.
    void updateCameraMenuItems();
    void updateInfoFromExtension(const std::optional<QString>& object);
    // The camera extension requests of the top menu and their outcome handler.
    CameraExtensionActions* extensionActions() const { return extensionActions_; }
    // Opens the guide window (at most one).
    void showTutorial();

    // Control characters of a text from the other program, made visible so that it cannot fake lines.
    static QString escapeControlCharacters(const QString& text);

private:
    CameraExtensionActions* extensionActions_ = nullptr;
    quint64 extensionObserver_ = 0;
};

} // namespace velmora
