#include "app/webcamera/WebCameraHooks.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QSysInfo>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace velmora {

namespace {

WebCameraHooks makeDefaults() {
    WebCameraHooks h;
    h.log = [](WebCameraHooks::LogStatus status, const QObject* caller, int line, const char* function,
               const QString& message) {
        const char* kind = status == WebCameraHooks::LogStatus::internalError     ? "internalError"
                           : status == WebCameraHooks::LogStatus::internalWarning ? "internalWarning"
                                                                                  : "internalReport";
        const QString who = caller ? QString::fromLatin1(caller->metaObject()->className()) : QString();
        std::fprintf(stderr, "[%s] %s:%d %s %s\n", kind, qPrintable(who), line, function,
                     qPrintable(message));
    };
    h.extensionIsActive = [] { return false; };
    h.isAppleSilicon = [] { return QSysInfo::currentCpuArchitecture() == QLatin1String("arm64"); };
    h.openInBrowser = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };
    h.activateApplication = [] {
        if (QWidget* w = QApplication::activeWindow())
            w->activateWindow();
    };
    h.showAlert = [](const QString& text) {
        QMessageBox box(QMessageBox::Warning, QString(), QObject::tr(qPrintable(text)));
        QPushButton* ok = box.addButton(QObject::tr("Ok"), QMessageBox::AcceptRole);
        box.exec();
        return box.clickedButton() == ok;
    };
    h.makeLoadingImageView = [](QWidget* parent) {
        auto* label = new QLabel(parent);
        label->setAlignment(Qt::AlignCenter);
        label->setText(QStringLiteral("…"));
        return static_cast<QWidget*>(label);
    };
    h.setEffectIsOn = [](bool) {};
    h.trackEventWithTime = [](const QString&, double) {};
    h.trackEvent = [](const QString&) {};
    h.setLensId = [](const QString&) {};
    h.setCurrentProductId = [](qint64) {};
    h.setProductUsageStart = [](double) {};
    h.trackProductAnalyticsEvent = [](const QString&, const QVariantMap&) {};
    h.closeMiniCamWindow = [] {};
    h.clearMiniCamIsVisible = [] {};
    h.takeSessionWebView = []() -> NoScrollWebView* { return nullptr; };
    return h;
}

WebCameraHooks& instance() {
    static WebCameraHooks hooks = makeDefaults();
    return hooks;
}

} // namespace

WebCameraHooks& WebCameraHooks::shared() {
    return instance();
}

void WebCameraHooks::reset() {
    instance() = makeDefaults();
}

} // namespace velmora
