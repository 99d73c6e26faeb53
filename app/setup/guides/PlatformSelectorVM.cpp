/*
 * Measures the primary screen once at construction, so the sizes stay fixed afterwards, and
 * filters the page changes that arrive through setTutorialType.
 */
#include "app/setup/guides/PlatformSelectorVM.h"

#include "app/setup/guides/TutorialRow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSize>

namespace velmora {

PlatformSelectorVM::PlatformSelectorVM(QObject* parent) : QObject(parent) {
    std::optional<QSize> visible;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        visible = screen->availableGeometry().size();
    // Points into visible, which must outlive the three calls; an area 700 high gives heights of
    // 640 and 700.
    const QSize* frame = visible ? &*visible : nullptr;
    width_ = widthFor(frame);
    height_ = heightFor(frame);
    pageHeight_ = pageHeightFor(frame);
    gmeetRows_ = TutorialRow::toVariantList(TutorialRow::gmeetRows());
    zoomRows_ = TutorialRow::toVariantList(TutorialRow::zoomRows());
    teamsRows_ = TutorialRow::toVariantList(TutorialRow::teamsRows());
}

void PlatformSelectorVM::setTutorialType(int type) {
    // Out-of-range values and the current page are dropped without a signal.
    if (type < googleMeet || type > none || type == tutorialType_)
        return;
    tutorialType_ = type;
    emit tutorialTypeChanged();
}

} // namespace velmora
