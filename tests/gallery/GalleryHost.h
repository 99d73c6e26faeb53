#pragma once

#include "app/gallery/GalleryFullScreenView.h"
#include "app/gallery/GalleryService.h"
#include "app/gallery/GalleryView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <vector>

namespace velmora::test {

// A window in place of the main window's side panel, holding the gallery tab.
class GalleryHost : public QWidget {
public:
    GalleryHost() {
        setObjectName("galleryHost");
        setAccessibleName("Gallery test window");
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0xE8, 0xE5, 0xDF));
        setPalette(p);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new GalleryView(new GalleryVM(std::make_shared<GalleryService>()), this);
        layout->addWidget(view);
        resize(434, 700);
    }

    QPointer<GalleryView> view;
};

inline QQuickItem* findItem(QQuickItem* from, const QString& name) {
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

inline QList<QQuickItem*> findItems(QQuickItem* from, const QString& name) {
    QList<QQuickItem*> found;
    if (!from)
        return found;
    if (from->objectName() == name)
        found << from;
    for (QQuickItem* child : from->childItems())
        found << findItems(child, name);
    return found;
}

inline QQuickItem* quickItem(QQuickWidget* quick, const QString& name) {
    return quick ? findItem(quick->rootObject(), name) : nullptr;
}

// A cell as a person can open it: shown, with its picture loaded. Its picture's MouseArea takes clicks only
// then, through MouseArea's own `enabled`, which QQuickItem::isEnabled() does not read.
inline bool opensOnClick(QQuickItem* cell) {
    QQuickItem* picture = findItem(cell, QStringLiteral("galleryCellPicture"));
    return cell->isVisible() && picture && picture->property("enabled").toBool();
}

inline QPoint centreOf(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Moves this program's pointer over a point of a widget. QTest's move on a widget warps the display's
// own pointer, which the other test programs on the same display share and move as well; a move through
// the window stays within this program.
inline void movePointer(QWidget* widget, QPoint pos) {
    QWidget* top = widget->window();
    QTest::mouseMove(top->windowHandle(), widget->mapTo(top, pos));
}

inline void clickItem(QQuickWidget* quick, QQuickItem* item) {
    movePointer(quick, centreOf(item));
    QTest::mouseClick(quick, Qt::LeftButton, Qt::NoModifier, centreOf(item));
}

// Shows as a person sees it: the item is visible and not transparent, nor any of its parents.
inline bool seen(QQuickItem* item) {
    for (QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() == 0)
            return false;
    return item != nullptr;
}

// The saved notice's bar has slid up into place, 15 points above the bottom edge.
inline bool noticeInPlace(QQuickWidget* quick) {
    QQuickItem* bar = quickItem(quick, QStringLiteral("savedMediaAlertBar"));
    return bar && bar->mapToScene(QPointF(0, bar->height())).y() <= quick->height() - 15 + 0.5;
}

inline QString screenshotPath(const QString& name) {
    QDir().mkpath(QStringLiteral(VELMORA_BINARY_DIR "/screenshots"));
    return QStringLiteral(VELMORA_BINARY_DIR "/screenshots/") + name;
}

// Every coming and going of a self-ending notice, recorded as it happens with the notice's text and the
// time: one that comes and goes between two looks of a test is still seen. The screen's own bindings
// run before this receiver, so the notice is already made when its coming is recorded.
struct NoticeLog {
    struct Change {
        bool shown;
        QString text;
        qint64 atMs; // on the clock of QElapsedTimer::msecsSinceReference()
    };

    template <typename Model, typename Signal>
    NoticeLog(Model* model, Signal signal, std::function<bool()> flag, std::function<QQuickItem*()> text) {
        QObject::connect(model, signal, &context, [this, flag, text] {
            QElapsedTimer now;
            now.start();
            QQuickItem* label = flag() ? text() : nullptr;
            changes.push_back(
                {flag(), label ? label->property("text").toString() : QString(), now.msecsSinceReference()});
        });
    }

    QObject context;
    std::vector<Change> changes;
};

// The open delete confirmation below a widget, if any.
inline QMessageBox* deleteAlert(QWidget* owner) {
    for (QMessageBox* box : owner->findChildren<QMessageBox*>(QStringLiteral("galleryDeleteAlert")))
        if (box->isVisible())
            return box;
    return nullptr;
}

inline void answerDeleteAlert(QMessageBox* box, bool confirm) {
    auto* button = box->findChild<QPushButton*>(confirm ? QStringLiteral("galleryDeleteAlertDelete")
                                                        : QStringLiteral("galleryDeleteAlertCancel"));
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace velmora::test
