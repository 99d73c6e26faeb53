#pragma once

#include "app/gallery/GalleryVM.h"

#include <QPointer>
#include <QWidget>

class QQuickWidget;

namespace velmora {

class GalleryFullScreenView;

// The gallery tab: the grid of captures newest first with its zoom buttons, the empty state, the saved and
// deleted notices, and the full-screen viewer opened over the window.
//
// How to host: `new GalleryView(new GalleryVM(std::make_shared<GalleryService>(), delegate), parent)` in
// the side menu's gallery tab (434 points wide). The view owns the view model. It reloads when shown and
// on every "updateGallery"; the empty state's button posts "tabSwitchPublisher" with 1.
class GalleryView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(velmora::GalleryVM* viewModel READ viewModel CONSTANT)
    Q_PROPERTY(int countCells READ countCells NOTIFY countCellsChanged)
    Q_PROPERTY(int rowItemsLimit READ rowItemsLimit CONSTANT)
    Q_PROPERTY(qreal cellSide READ cellSide NOTIFY countCellsChanged)
    Q_PROPERTY(qint64 productIdOfCurrentUrl READ productIdOfCurrentUrl NOTIFY currentUrlChanged)
    Q_PROPERTY(bool currentIsVideo READ currentIsVideo NOTIFY currentUrlChanged)
public:
    explicit GalleryView(GalleryVM* viewModel, QWidget* parent = nullptr);
    ~GalleryView() override;

    GalleryVM* viewModel() const { return viewModel_; }
    int countCells() const { return countCells_; }
    int rowItemsLimit() const { return rowItemsLimit_; }
    qreal cellSide() const { return 434.0 / countCells_; }
    qint64 productIdOfCurrentUrl() const;
    bool currentIsVideo() const;
    QQuickWidget* quickWidget() const { return quick_; }
    // The viewer while it is open.
    GalleryFullScreenView* fullScreenView() const { return fullScreen_; }

    Q_INVOKABLE void zoomIn();
    Q_INVOKABLE void zoomOut();
    // The empty state's "explore lookvault".
    Q_INVOKABLE void exploreLookvault();
    // A cell's delete button: the confirmation, then the deletion when the user agrees.
    Q_INVOKABLE void askDelete(const QUrl& url, int type);

signals:
    void countCellsChanged();
    void currentUrlChanged();

protected:
    void showEvent(QShowEvent* event) override;
    // Tab and Shift+Tab into and through the grid's tiles (the QQuickWidget would pass them on to the next
    // widget at once).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updatePreview();
    // Calls the grid's keyboard function; false when the keyboard is to leave the gallery.
    bool moveFocus(const char* function, bool forward);

    GalleryVM* viewModel_;
    int countCells_ = 2;
    const int rowItemsLimit_ = 5;
    QQuickWidget* quick_ = nullptr;
    QPointer<GalleryFullScreenView> fullScreen_;
};

// The delete confirmation of the grid and the viewer: a window-modal alert with "Delete" and "Cancel".
// `onDelete` runs only when the user chooses "Delete".
void confirmGalleryDelete(QWidget* parent, int type, std::function<void()> onDelete);

} // namespace velmora
