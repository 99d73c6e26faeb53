#pragma once

#include "app/account/LoginProtocol.h"
#include "app/account/LoginView.h"
#include "app/account/ProfileProtocol.h"
#include "app/account/ProfileView.h"
#include "app/account/UserService.h"
#include "app/account/WalletAddress.h"
#include "app/core/rest/AmplitudeAgent.h"
#include "app/core/rest/Locker.h"
#include "app/core/rest/Networker.h"
#include "app/core/rest/UserSessionManager.h"
#include "platform/authservices/GoogleSignIn.h"
#include "platform/foundation/AppConfig.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/Wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTest>
#include <QUrlQuery>
#include <QWindow>
#include <gtest/gtest.h>

namespace velmora::test {

// A window that hosts the panels the way the main window does: the panel at the trailing side, as wide
// as the side menu, and the delegate calls carried out with the real services.
class PanelHost : public QWidget, public LoginProtocol, public ProfileProtocol {
public:
    PanelHost() {
        setObjectName(QStringLiteral("panelHost"));
        setWindowTitle(QStringLiteral("Panel host"));
        setAccessibleName(QStringLiteral("Panel host"));
        resize(1100, 760);
        setStyleSheet(QStringLiteral("#panelHost { background: #2B2B2E; }"));
    }

    void place(QWidget* panel) {
        panel->setParent(this);
        panel->setGeometry(width() - 434, 20, 434, height() - 20);
        panel->show();
        panel->raise();
    }
    void showLogin(LoginView* view, bool canClose = true) {
        view->setDelegate(this);
        view->setCanClose(canClose);
        loginView = view;
        place(view);
    }

    // LoginProtocol
    void closeLoginView() override {
        ++closeCalls;
        if (loginView)
            loginView->hide();
    }
    void loginSucceeded() override {
        QPointer<PanelHost> self(this);
        userService.fetchUser([self](Result<CurrentUserModel> result) {
            if (!self || !result)
                return;
            platform::NotificationCenter::defaultCenter().post(QStringLiteral("loginUpdate"));
            if (self->loginView)
                self->loginView->hide();
        });
    }

    // ProfileProtocol
    QString promptWalletAddress() override {
        ++prompts;
        return nextAddress;
    }
    void startAttachWallet(const QString& address) override { attachWalletAddressToUser(address); }
    void startDetachWallet() override { detachWalletAddressFromUser(); }
    void postSignOutUpdates() override {
        auto& center = platform::NotificationCenter::defaultCenter();
        center.post(QStringLiteral("tabSwitchPublisher"), std::any(1));
        center.post(QStringLiteral("loginUpdate"));
    }

    UserService userService{std::make_shared<Networker>()};
    QPointer<LoginView> loginView;
    int closeCalls = 0;
    int prompts = 0;
    QString nextAddress;
};

// Points the programs' settings at the stand-in and runs the real secret store. Every case starts as a
// guest of its own stand-in: the session, the sign-in client and the keychain's identity live as long as
// the process, not as one case.
inline void useStandin(const StandinFixture& standin) {
    ASSERT_TRUE(standin.started());
    ASSERT_TRUE(KeyringFixture::start());
    standin.writeConfig();
    platform::AppConfig::shared().reload();
    AmplitudeAgent::shared().setup();
    platform::GoogleSignIn::sharedInstance().cancel();
    platform::GoogleSignIn::sharedInstance().signOut();
    for (const char* key : {"identityTokenGoogle", "fullNameGoogle", "emailGoogle", "identityTokenApple",
                            "fullNameApple", "emailApple"})
        Locker::shared().remove(QString::fromLatin1(key));
    auto& session = UserSessionManager::shared();
    session.logout();
    session.setGuestTokens();
}

inline QQuickItem* quickItem(QQuickWidget* view, const char* objectName) {
    if (!view || !view->rootObject())
        return nullptr;
    if (view->rootObject()->objectName() == QLatin1String(objectName))
        return view->rootObject();
    return view->rootObject()->findChild<QQuickItem*>(QLatin1String(objectName));
}

// Clicks an item of a QML view at its centre, as a person would.
inline bool clickItem(QQuickWidget* view, const char* objectName) {
    QQuickItem* item = quickItem(view, objectName);
    if (!item || !item->isVisible())
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(view, Qt::LeftButton, {}, centre.toPoint());
    return true;
}

// Makes the window the active one. The display's focus is shared with the test's other windows: asks
// again until the window has it.
inline bool activate(QWidget* window) {
    return waitFor([window] {
        window->activateWindow();
        return QApplication::activeWindow() == window;
    });
}

// A click that comes the way the window system brings one, so that a modal window in front of the widget's
// window blocks it (QTest's widget clicks go to the widget directly).
inline void systemClick(QWidget* widget, QPoint pos) {
    QWindow* window = widget->window()->windowHandle();
    QTest::mouseClick(window, Qt::LeftButton, {}, window->mapFromGlobal(widget->mapToGlobal(pos)));
}

inline bool systemClickItem(QQuickWidget* view, const char* objectName) {
    QQuickItem* item = quickItem(view, objectName);
    if (!item || !item->isVisible())
        return false;
    systemClick(view, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    return true;
}

// The window with its sheets drawn where they hang over it: a grab of the window alone leaves them out.
inline QImage grabWithSheets(QWidget* window) {
    QImage picture = window->grab().toImage();
    QPainter painter(&picture);
    for (QWidget* sheet : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (sheet->isWindow() && sheet->isVisible())
            painter.drawImage(sheet->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)),
                              sheet->grab().toImage());
    return picture;
}

inline QMessageBox* visibleAlert(const QString& objectName) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w);
            box && box->isVisible() && box->objectName() == objectName)
            return box;
    return nullptr;
}

// Waits for the alert and presses its button with that text; gives the alert's text (title) or nothing.
inline std::optional<QString> answerAlert(const QString& objectName, const QString& buttonText) {
    QMessageBox* box = nullptr;
    if (!waitFor([&] { return (box = visibleAlert(objectName)) != nullptr; }))
        return std::nullopt;
    const QString text =
        box->text() + (box->informativeText().isEmpty() ? QString() : "\n" + box->informativeText());
    for (QAbstractButton* b : box->buttons())
        if (b->text().remove('&') == buttonText) {
            b->click();
            return text;
        }
    return std::nullopt;
}

// The person at the browser: follows the provider's authorize address and its redirect back to the
// application's loopback listener. `refuse` sends the person's "no" to the listener instead.
class TestBrowser {
public:
    TestBrowser() {
        platform::GoogleSignIn::sharedInstance().setBrowser([this](const QUrl& url) {
            opened = url;
            return works;
        });
    }
    ~TestBrowser() { platform::GoogleSignIn::sharedInstance().setBrowser({}); }

    bool waitForOpened() {
        return waitFor([this] { return !opened.isEmpty(); });
    }
    // Gives the status of the last page the browser shows.
    int follow() { return get(opened); }
    int refuse() {
        const QUrlQuery query(opened);
        QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QUrlQuery answer;
        answer.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        answer.addQueryItem(QStringLiteral("state"),
                            query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
        back.setQuery(answer);
        return get(back);
    }

    // Another answer at the listener: the query items given, without the sign-in's state unless named.
    struct Page {
        int status = 0;
        QByteArray body;
    };
    Page answerWith(const QList<std::pair<QString, QString>>& items) {
        const QUrlQuery query(opened);
        QUrl back(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QUrlQuery answer;
        for (const auto& [key, value] : items)
            answer.addQueryItem(key, value);
        back.setQuery(answer);
        return page(back);
    }
    QString state() const {
        return QUrlQuery(opened).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    }

    QUrl opened;
    // False: the browser cannot be started.
    bool works = true;

private:
    Page page(const QUrl& url) {
        QNetworkReply* reply = network_.get(QNetworkRequest(url));
        waitFor([reply] { return reply->isFinished(); });
        Page p{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return p;
    }
    int get(const QUrl& url) {
        QNetworkReply* reply = network_.get(QNetworkRequest(url));
        waitFor([reply] { return reply->isFinished(); });
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }
    QNetworkAccessManager network_;
};

inline void saveScreenshot(QWidget* window, const QString& name) {
    const QString dir = QStringLiteral(VELMORA_BINARY_DIR) + "/screenshots";
    QDir().mkpath(dir);
    grabWithSheets(window).save(dir + "/" + name + ".png");
}

inline QStringList analyticsEventTypes(const StandinFixture& standin) {
    QStringList types;
    for (const QJsonValue& e : standin.analyticsEvents())
        types << e.toObject().value("event_type").toString();
    return types;
}

inline QString header(const QJsonValue& request, const QString& name) {
    const QJsonObject headers = request.toObject().value("headers").toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    return {};
}

} // namespace velmora::test
