/*
 * Hands out one shared background view, created on first use.
 */
#include "app/core/views/GlobalBackgroundImageView.h"

#include "app/core/views/MyAspectFillImageNSImageView.h"

#include <QImage>
#include <QPointer>

namespace velmora {

QWidget* globalBackgroundImageView() {
    // QPointer turns null when the view is destroyed, for instance along with its parent, so the
    // next call builds a new one.
    static QPointer<MyAspectFillImageNSImageView> view;
    if (!view) {
        view = new MyAspectFillImageNSImageView;
        view->setObjectName(QStringLiteral("globalBackgroundImageView"));
        view->setAccessibleName(QStringLiteral("Background"));
        view->setImage(QImage(QStringLiteral(":/app/images/lookvault_background.svg")));
    }
    return view;
}

} // namespace velmora
