#include "app/gallery/GalleryFullScreenView.h"

#include "app/gallery/GalleryQuick.h"
#include "app/gallery/GalleryType.h"
#include "app/gallery/GalleryView.h"

#include <QPointer>
#include <QQuickWidget>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace velmora {

GalleryFullScreenView::GalleryFullScreenView(GalleryFullScreenVM* viewModel, QWidget* parent)
    : QDialog(parent, Qt::Sheet), viewModel_(viewModel) {
    setObjectName(QStringLiteral("galleryFullScreenView"));
    setWindowTitle(tr("Gallery"));
    setAccessibleName(tr("Gallery viewer"));
    setWindowModality(Qt::WindowModal);
    viewModel_->setParent(this);
    setMinimumSize(640, 360);
    resize(1024, 567);
    // Arrow keys step through the captures wherever the focus is inside; Escape leaves (QDialog).
    auto* previous = new QShortcut(QKeySequence(Qt::Key_Left), this);
    connect(previous, &QShortcut::activated, viewModel_, &GalleryFullScreenVM::previous);
    auto* next = new QShortcut(QKeySequence(Qt::Key_Right), this);
    connect(next, &QShortcut::activated, viewModel_, &GalleryFullScreenVM::next);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    quick_ = GalleryQuick::makeQuickWidget(this, this, QStringLiteral("GalleryFullScreenView.qml"));
    quick_->setObjectName(QStringLiteral("galleryFullScreenQuick"));
    quick_->setAccessibleName(accessibleName());
    layout->addWidget(quick_);
}

GalleryFullScreenView::~GalleryFullScreenView() {
    // The QML (and its player) goes before the view model it reads.
    delete quick_;
}

void GalleryFullScreenView::askDelete() {
    if (!viewModel_->hasCurrent())
        return;
    QPointer<GalleryFullScreenView> self(this);
    confirmGalleryDelete(this, viewModel_->currentType(), [self] {
        if (!self)
            return;
        self->viewModel_->deleteFile();
        self->dismiss();
    });
}

void GalleryFullScreenView::showEvent(QShowEvent* event) {
    // The whole screen the main window is on, whether or not a window manager honours "maximised".
    if (QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen()) {
        setGeometry(screen->availableGeometry());
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    QDialog::showEvent(event);
}

void GalleryFullScreenView::dismiss() {
    done(QDialog::Accepted);
}

} // namespace velmora
