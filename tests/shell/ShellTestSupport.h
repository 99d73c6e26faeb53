#pragma once

#include "app/core/views/DebugViewController.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

namespace velmora::test {

// The debug window's content, once the session has made the window.
inline DebugViewController* debugView() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "debugWindow")
            return w->findChild<DebugViewController*>();
    return nullptr;
}

inline QWidget* topLevel(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName)
            return w;
    return nullptr;
}

// Pictures for people to look at, next to the build.
inline bool saveScreenshot(const QImage& image, const QString& name) {
    const QString dir = QStringLiteral(VELMORA_BINARY_DIR) + "/screenshots";
    QDir().mkpath(dir);
    return image.save(dir + "/" + name + ".png");
}

} // namespace velmora::test
