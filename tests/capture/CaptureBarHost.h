#pragma once

#include "app/mainwindow/capture/CaptureHooks.h"
#include "app/mainwindow/capture/HUDBottomView.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace velmora::test {

// What the capture bar asked of its host, in order ("makePhoto", "showTimerLabel 3", ...).
class RecordingBarHost : public HUDBtmProtocol {
public:
    void wearInTapped() override { calls << QStringLiteral("wearInTapped"); }
    void makePhoto() override {
        calls << QStringLiteral("makePhoto");
        if (onMakePhoto)
            onMakePhoto();
    }
    void toggleVideoRecording() override {
        calls << QStringLiteral("toggleVideoRecording");
        if (onToggleVideo)
            onToggleVideo();
    }
    void showTimerLabel(int count) override { calls << QStringLiteral("showTimerLabel %1").arg(count); }
    void hideTimerLabel() override { calls << QStringLiteral("hideTimerLabel"); }
    void turnEffectOn() override { calls << QStringLiteral("turnEffectOn"); }
    void turnEffectOff() override { calls << QStringLiteral("turnEffectOff"); }

    QStringList calls;
    std::function<void()> onMakePhoto;
    std::function<void()> onToggleVideo;
};

inline QString screenshotPath(const QString& name) {
    QDir().mkpath(QStringLiteral(VELMORA_BINARY_DIR "/screenshots"));
    return QStringLiteral(VELMORA_BINARY_DIR "/screenshots/") + name;
}

// Finds a QML item by its objectName through the visual tree (a Repeater's items have no object parent).
inline QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

inline QQuickItem* barItem(HUDBottomView* bar, const QString& name) {
    return findItem(bar->quickWidget()->rootObject(), name);
}

// Clicks the middle of a QML item of the bar with the mouse, as a person would.
inline bool clickBarItem(HUDBottomView* bar, const QString& name) {
    QQuickItem* item = barItem(bar, name);
    if (!item)
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(bar->quickWidget(), Qt::LeftButton, {}, centre.toPoint());
    return true;
}

} // namespace velmora::test
