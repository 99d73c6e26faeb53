/*
 * Hosts the QML grid in a `QQuickWidget` and links it to the view model, the delete alert and the
 * full-screen viewer. The view model's `showPreview` flag drives the viewer: raising it opens one,
 * and closing the viewer lowers it again. The list is reloaded on showing and on the gallery
 * notification. An event filter on the quick widget hands Tab keys to the scene first and lets
 * them go on to other widgets once the scene has no further stop.
 */
#include "app/gallery/GalleryView.h"

#include "app/core/rest/AmplitudeAgent.h"
#include "app/gallery/GalleryFullScreenView.h"
#include "app/gallery/GalleryQuick.h"
#include "app/gallery/GalleryService.h"
#include "app/gallery/GalleryType.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/NotificationCenter.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QShowEvent>
#include <QVBoxLayout>

namespace velmora {

// Returns at once: `open()` does not block, and the answer comes later through `buttonClicked`.
// The box deletes itself on closing, so no caller keeps it. A type other than Photo is worded as a
// video.
void confirmGalleryDelete(QWidget* parent, int type, std::function<void()> onDelete) {
    const QString word = type == int(GalleryType::Photo) ? QObject::tr("Photo") : QObject::tr("Video");
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("galleryDeleteAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(QObject::tr("This %1 will be deleted from your Gallery").arg(word));
    box->setWindowTitle(box->text());
    auto* deleteButton = box->addButton(QObject::tr("Delete"), QMessageBox::DestructiveRole);
    deleteButton->setObjectName(QStringLiteral("galleryDeleteAlertDelete"));
    auto* cancel = box->addButton(QMessageBox::Cancel);
    cancel->setObjectName(QStringLiteral("galleryDeleteAlertCancel"));
    // Pressing Enter straight away cancels instead of deleting.
    box->setDefaultButton(cancel);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [deleteButton, onDelete](QAbstractButton* button) {
                         // Calling an empty `std::function` would throw, so it is tested along
                         // with the button.
                         if (button == deleteButton && onDelete)
                             onDelete();
                     });
    box->open();
}

GalleryView::GalleryView(GalleryVM* viewModel, QWidget* parent) : QWidget(parent), viewModel_(viewModel) {
    setObjectName(QStringLiteral("galleryView"));
    setAccessibleName(tr("Gallery"));
    // From here the widget tree owns the view model, which must not be deleted elsewhere while the
    // view lives.
    viewModel_->setParent(this);
    connect(viewModel_, &GalleryVM::currentUrlChanged, this, &GalleryView::currentUrlChanged);
    connect(viewModel_, &GalleryVM::showPreviewChanged, this, &GalleryView::updatePreview);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    quick_ = GalleryQuick::makeQuickWidget(this, this, QStringLiteral("GalleryView.qml"));
    quick_->setObjectName(QStringLiteral("galleryViewQuick"));
    quick_->setAccessibleName(accessibleName());
    quick_->setFocusPolicy(Qt::StrongFocus);
    quick_->installEventFilter(this);
    layout->addWidget(quick_);

    // The callback captures `this`, which is also the observer key the destructor uses to remove
    // it.
    platform::NotificationCenter::defaultCenter().addObserver(
        kUpdateGalleryNotification, this, [this](const auto&) { viewModel_->reloadFiles(); });
}

// The order matters. The observer goes first so that no notification reaches a half-destroyed
// view. The viewer is parented to the window, not to this widget, so it has to be deleted here.
// The view model is a child and outlives this body, so its signals are cut last.
GalleryView::~GalleryView() {
    platform::NotificationCenter::defaultCenter().removeObservers(this);
    delete fullScreen_;
    // The QML goes before the view model it reads.
    delete quick_;
    viewModel_->disconnect(this);
}

qint64 GalleryView::productIdOfCurrentUrl() const {
    const auto& url = viewModel_->currentUrl();
    return url ? galleryProductId(*url) : 0;
}

bool GalleryView::currentIsVideo() const {
    const auto& url = viewModel_->currentUrl();
    return url && galleryType(*url) == GalleryType::Video;
}

void GalleryView::zoomIn() {
    // Fewer cells in a row make larger tiles: going from 2 to 1 takes the side from 217 to 434.
    // Stopping at 1 also keeps `cellSide` from dividing by zero.
    if (countCells_ >= 2) {
        --countCells_;
        emit countCellsChanged();
    }
}

void GalleryView::zoomOut() {
    // At the limit of 5 the tile side is 86.8.
    if (countCells_ < rowItemsLimit_) {
        ++countCells_;
        emit countCellsChanged();
    }
}

void GalleryView::exploreLookvault() {
    platform::NotificationCenter::defaultCenter().post(contract::notification::tabSwitchPublisher,
                                                       std::any(1));
}

void GalleryView::askDelete(const QUrl& url, int type) {
    // The alert is answered later, when the view model may already be gone.
    QPointer<GalleryVM> viewModel(viewModel_);
    confirmGalleryDelete(this, type, [viewModel, url] {
        if (viewModel)
            viewModel->deleteFile(url);
    });
}

// Finds the function by name in the QML root object. QML functions take and return `QVariant`, so
// both arguments have that type. `moved` stays false when there is no root or the call fails,
// which lets the focus leave.
bool GalleryView::moveFocus(const char* function, bool forward) {
    QQuickItem* root = quick_ ? quick_->rootObject() : nullptr;
    QVariant moved = false;
    if (root)
        QMetaObject::invokeMethod(root, function, Q_RETURN_ARG(QVariant, moved), Q_ARG(QVariant, forward));
    return moved.toBool();
}

bool GalleryView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != quick_)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Focus gained by a click or from code leaves the scene's own focus item as it is.
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            // After the widget has passed the focus on to its scene.
            const bool forward = reason == Qt::TabFocusReason;
            QMetaObject::invokeMethod(
                this, [this, forward] { moveFocus("enterFocus", forward); }, Qt::QueuedConnection);
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // Ctrl+Tab and Alt+Tab are not grid navigation and pass through untouched.
        if (!tab || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier; both count as
        // backward.
        const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
        if (moveFocus("moveFocus", forward))
            return true;
        // Past the last stop the focus moves on to the next widget; when the gallery is the only one
        // there, it comes round to the first stop again.
        QMetaObject::invokeMethod(
            this,
            [this, forward] {
                // Still having the focus after the event was processed means that no other widget
                // took it.
                if (quick_ && quick_->hasFocus())
                    moveFocus("enterFocus", forward);
            },
            Qt::QueuedConnection);
    }
    return false;
}

void GalleryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window; they
    // are neither tracked nor a reason to reload.
    if (event->spontaneous())
        return;
    AmplitudeAgent::shared().trackEvent(QStringLiteral("desktop_gallery_click"));
    viewModel_->reloadFiles();
}

void GalleryView::updatePreview() {
    if (!viewModel_->showPreview()) {
        if (fullScreen_)
            fullScreen_->close();
        return;
    }
    if (fullScreen_)
        return;
    // A new viewer for each opening, on the file the cell chose at that moment.
    auto* vm = new GalleryFullScreenVM(viewModel_->currentUrl(), std::make_shared<GalleryService>());
    fullScreen_ = new GalleryFullScreenView(vm, window());
    // Lowering the flag runs `updatePreview` again from inside this handler, so the viewer must
    // still exist then; `deleteLater` puts its end off until control is back in the event loop.
    connect(fullScreen_, &QDialog::finished, this, [this] {
        viewModel_->setShowPreview(false);
        if (fullScreen_)
            fullScreen_->deleteLater();
    });
    fullScreen_->open();
}

} // namespace velmora
