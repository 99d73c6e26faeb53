#pragma once

#include "app/gallery/GalleryFullScreenVM.h"

#include <QDialog>

class QQuickWidget;

namespace velmora {

// The viewer: fills the screen it opens on, one capture at a time (photos as pictures, videos looping with
// sound), arrows and a strip of thumbnails to move, copy to Downloads, delete after a confirmation, close.
// Window-modal over the window that opened it; it owns its view model, and the QML owns the one player of the
// presentation.
class GalleryFullScreenView : public QDialog {
    Q_OBJECT
    Q_PROPERTY(velmora::GalleryFullScreenVM* viewModel READ viewModel CONSTANT)
public:
    GalleryFullScreenView(GalleryFullScreenVM* viewModel, QWidget* parent = nullptr);
    ~GalleryFullScreenView() override;

    GalleryFullScreenVM* viewModel() const { return viewModel_; }
    QQuickWidget* quickWidget() const { return quick_; }

    // The delete button: the confirmation; "Delete" deletes and closes the sheet whatever the outcome.
    Q_INVOKABLE void askDelete();
    Q_INVOKABLE void dismiss();

protected:
    void showEvent(QShowEvent* event) override;

private:
    GalleryFullScreenVM* viewModel_;
    QQuickWidget* quick_ = nullptr;
};

} // namespace velmora
