#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class QQuickWidget;

namespace velmora {

class UserServiceProtocol;

// Compares versions number by number ("1.10" is newer than "1.9", "1.2.1" newer than "1.2"); a part
// that is not a number is compared as text. Negative, zero or positive like a three-way comparison.
int compareVersions(const QString& a, const QString& b);

// The app-version check of the main window and its update sheet. The sheet covers the host view (the
// main window's content) and centres on the page view when there is one; it has no close control.
class AppVersionCheck : public QObject {
    Q_OBJECT
public:
    // `localVersion` is this build's short version unless given.
    AppVersionCheck(UserServiceProtocol& userService, QWidget* host, QString localVersion = {},
                    QObject* parent = nullptr);

    void setPageView(QWidget* pageView) { pageView_ = pageView; }

    // Asks the API for the current version and shows the sheet when this build is older.
    void checkAppVersion();
    void showVersionUpdate(const QString& version);

    QWidget* hostVersionView() const { return hostVersionView_; }

public slots:
    // The sheet's "UPDATE": asks for the camera extension to be removed, then the new version.
    void versionUpdateAction();

signals:
    // The check ended; `sheetShown` tells whether it showed the sheet.
    void checkFinished(bool sheetShown);
    // The sheet has faded in.
    void sheetVisible();
    // "UPDATE" was pressed: the main window removes the extension and opens the download.
    void updateRequested();

private:
    UserServiceProtocol& userService_;
    QPointer<QWidget> host_;
    QPointer<QWidget> pageView_;
    QPointer<QWidget> hostVersionView_;
    QString localVersion_;
};

} // namespace velmora
