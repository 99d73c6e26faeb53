#include "app/catalogue/details/ProductDetailsView.h"
#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/catalogue/list/ProductsView.h"
#include "app/core/rest/DeviceService.h"
#include "app/core/rest/TopMenuItem.h"
#include "app/gallery/GalleryFullScreenView.h"
#include "app/gallery/GalleryView.h"
#include "app/mainwindow/window/MiniCamWindowController.h"
#include "app/webcamera/NoScrollWebView.h"
#include "app/webcamera/WebView.h"
#include "platform/appkit/Application.h"
#include "platform/foundation/ContractNames.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/support/XKeys.h"
#include "tests/support/XWindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QScopeGuard>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <optional>

using namespace velmora;
using namespace velmora::test;

namespace {

class MainWindow : public MainWindowFixture {};

ProductsView* catalogueOnShow(MainInterfaceViewController* c) {
    return qobject_cast<ProductsView*>(c->sideMenu()->content());
}

bool catalogueLoaded(MainInterfaceViewController* c) {
    ProductsView* screen = catalogueOnShow(c);
    return screen && !screen->showSkeletonView() && !screen->viewModel()->productsArray().isEmpty();
}

} // namespace

// A guest: the camera area with the page on the left, the side menu on the right on the Lookvault tab;
// the tabs that need an account ask for the sign-in panel, which slides in over the side menu and out again.
TEST_F(MainWindow, AGuestSeesTheTabsAndTheSignInPanelComesAndGoes) {
    MainInterfaceViewController* c = open();
    SideMenuView* menu = c->sideMenu();
    ASSERT_TRUE(menu && c->mainInterfaceView() && c->mainInterfaceView()->webView);
    EXPECT_EQ(menu->width(), MainInterfaceViewController::sideMenuWidth);
    EXPECT_EQ(menu->geometry().right(), c->width() - 1);
    EXPECT_EQ(c->mainInterfaceView()->geometry().right(), menu->geometry().left() - 1);
    EXPECT_EQ(menu->selected(), int(TabType::explore));
    ASSERT_TRUE(waitFor([&] { return catalogueLoaded(c); }, 60000));
    EXPECT_EQ(catalogueOnShow(c)->currentState(), TabType::explore);

    // The guest's fetch sends no user request; the keep-alive refreshes once, fetches again (still a guest)
    // and announces the outcome once; no timer runs.
    ASSERT_TRUE(waitFor([&] { return postedCount("loginUpdate") >= 1; }));
    EXPECT_EQ(requestsTo("/v2/user/"), 0);
    EXPECT_FALSE(c->keepAliveTicking());
    screenshot(c, "main-window-lookvault-guest");

    ASSERT_TRUE(menuTakesTaps(c));
    // Collected needs an account: the sign-in panel slides in and the side menu hides behind it.
    ASSERT_TRUE(tapItem(menu->header(), "segment0"));
    EXPECT_EQ(postedCount("addLoginViewtNotification"), 1);
    EXPECT_EQ(menu->selected(), int(TabType::explore));
    ASSERT_TRUE(waitFor([&] { return menu->isHidden(); }));
    LoginView* login = c->loginView();
    ASSERT_TRUE(login->isVisible());
    EXPECT_EQ(login->geometry().top(), 20);
    EXPECT_EQ(login->width(), MainInterfaceViewController::sideMenuWidth);
    EXPECT_TRUE(login->canClose());
    screenshot(c, "main-window-sign-in-panel");
    // A second request while it is up changes nothing; neither does the profile.
    c->addLoginView(false);
    c->showProfile();
    EXPECT_TRUE(login->canClose());
    EXPECT_FALSE(c->profileView());

    login->closeTap();
    EXPECT_TRUE(menu->isVisible());
    ASSERT_TRUE(waitFor([&] { return !login->isVisible(); }));

    // The avatar of a guest opens the sign-in panel as well; the gallery tab too.
    ASSERT_TRUE(tapItem(menu->header(), "avatarButton"));
    ASSERT_TRUE(waitFor([&] { return menu->isHidden(); }));
    c->closeLoginView();
    ASSERT_TRUE(waitFor([&] { return !login->isVisible(); }));
    ASSERT_TRUE(tapItem(menu->header(), "segment2"));
    EXPECT_EQ(menu->selected(), int(TabType::explore));
    ASSERT_TRUE(waitFor([&] { return menu->isHidden(); }));
    c->closeLoginView();
    ASSERT_TRUE(waitFor([&] { return !login->isVisible(); }));
}

// Other parts switch the tab by number; only the strip checks the sign-in. Leaving a tab discards its
// screen and the new one is built.
TEST_F(MainWindow, TabSwitchRequestsRebuildTheContent) {
    MainInterfaceViewController* c = open();
    SideMenuView* menu = c->sideMenu();
    ASSERT_TRUE(waitFor([&] { return catalogueLoaded(c); }, 60000));
    QPointer<QWidget> lookvault = menu->content();
    auto& center = platform::NotificationCenter::defaultCenter();

    struct Case {
        std::any object;
        int selected;
        const char* kind;
    };
    const std::vector<Case> cases{
        {2, 2, "gallery"}, {5, 5, "error"}, {0, 0, "nft"}, {1, 1, "explore"}, {QString("2"), 1, "explore"}};
    for (const Case& k : cases) {
        const int before = postedCount("switchToDefaultTab");
        center.post("tabSwitchPublisher", k.object);
        EXPECT_EQ(menu->selected(), k.selected) << k.kind;
        const bool isNumber = std::any_cast<int>(&k.object) != nullptr;
        EXPECT_EQ(postedCount("switchToDefaultTab"), before + (isNumber ? 1 : 0)) << k.kind;
        const std::string kind = k.kind;
        if (kind == "error") {
            auto* label = qobject_cast<QLabel*>(menu->content());
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), "error state");
        } else if (kind == "nft" || kind == "explore") {
            ASSERT_TRUE(catalogueOnShow(c)) << kind;
            EXPECT_EQ(catalogueOnShow(c)->currentState(), kind == "nft" ? TabType::nft : TabType::explore);
        } else {
            EXPECT_FALSE(catalogueOnShow(c));
            ASSERT_TRUE(qobject_cast<GalleryView*>(menu->content()));
            screenshot(c, "main-window-gallery");
        }
        if (kind == "nft") {
            ASSERT_TRUE(waitFor([&] { return catalogueLoaded(c); }, 60000));
            screenshot(c, "main-window-collected");
        }
    }
    ASSERT_TRUE(waitFor([&] { return lookvault.isNull(); }));
    EXPECT_NE(menu->content(), nullptr);
}

// A signed-in user is fetched when the window opens: the record, the avatar in the side menu and the
// analytics user id arrive, the keep-alive ticks, and the avatar opens the profile panel.
TEST_F(MainWindow, ASignedInUserIsFetchedAndShownWithTheAvatar) {
    signIn();
    MainInterfaceViewController* c = open();
    SideMenuView* menu = c->sideMenu();
    ASSERT_TRUE(waitFor([&] { return UserSessionManager::shared().currentUser().has_value(); }));
    EXPECT_EQ(requestsTo("/v2/user/"), 1);
    ASSERT_TRUE(waitFor([&] { return menu->tryLoadAvatar() && !menu->avatarSource().isEmpty(); }));
    EXPECT_TRUE(c->keepAliveTicking());
    EXPECT_EQ(postedCount("loginUpdate"), 1);
    ASSERT_TRUE(waitFor([&] {
        QQuickItem* image = visualItem(menu->header(), "avatarImage");
        return image && image->isVisible() && image->property("status").toInt() == 1;
    }));
    ASSERT_TRUE(waitFor([&] { return catalogueLoaded(c); }, 60000));
    screenshot(c, "main-window-signed-in");

    ASSERT_TRUE(menuTakesTaps(c));
    // Collected opens without asking for the sign-in.
    ASSERT_TRUE(tapItem(menu->header(), "segment0"));
    EXPECT_EQ(menu->selected(), int(TabType::nft));
    EXPECT_EQ(postedCount("addLoginViewtNotification"), 0);

    // The avatar opens the profile; once it has come in, the side menu takes no clicks.
    ASSERT_TRUE(tapItem(menu->header(), "avatarButton"));
    ASSERT_TRUE(c->profileView());
    EXPECT_TRUE(c->profileView()->isVisible());
    ASSERT_TRUE(waitFor([&] { return !menu->allowsHitTesting(); }));
    screenshot(c, "main-window-profile-panel");

    // Signing out: the panel goes, the side menu is usable again and shows the Lookvault tab.
    auto* profile = qobject_cast<ProfileView*>(c->profileView());
    ASSERT_TRUE(profile);
    profile->signOut();
    ASSERT_TRUE(waitFor([&] { return c->profileView() == nullptr; }));
    EXPECT_TRUE(menuTakesTaps(c));
    ASSERT_TRUE(waitFor([&] { return postedCount("loginUpdate") >= 2; }));
    EXPECT_EQ(menu->selected(), int(TabType::explore));
    EXPECT_FALSE(UserSessionManager::shared().realUser());
}

// The tab strip: every cell lies on a layer of the strip's colour at 40 %, and the selected cell under the
// full colour; its title is dark, the others grey. Each tab in turn, chosen by a click and by number.
TEST_F(MainWindow, TheTabStripHighlightsTheSelectedCellOverALayerOfItsColour) {
    signIn();
    MainInterfaceViewController* c = open();
    SideMenuView* menu = c->sideMenu();
    ASSERT_TRUE(waitFor([&] { return UserSessionManager::shared().realUser(); }));
    ASSERT_TRUE(waitFor([&] { return catalogueLoaded(c); }, 60000));
    ASSERT_TRUE(menuTakesTaps(c));
    QQuickItem* strip = visualItem(menu->header(), "mainSegmentedTabs");
    ASSERT_TRUE(strip);
    ASSERT_EQ(strip->size(), QSizeF(316, 32));
    const QRect onMenu = strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height())).toRect();
    const int cellWidth = onMenu.width() / 3;

    // How much of the strip's white covers the side menu's background at a point of a cell: 0 none, 1
    // all. The cell's left end, away from its title; the background just above the strip, in blue (the
    // channel where white and the background differ most).
    auto whiteCover = [&](const QImage& shot, int cell) {
        const int x = onMenu.left() + cell * cellWidth + 10;
        const int y = onMenu.center().y();
        const int background = qBlue(shot.pixel(x, onMenu.top() - 3));
        return double(qBlue(shot.pixel(x, y)) - background) / double(255 - background);
    };
    // The title's darkest point: "GreyscaleBlack" (0x12) on the selected cell, "GreyscaleGrey" (0x8A) on
    // the others.
    auto darkestOfTitle = [&](const QImage& shot, int cell) {
        int darkest = 255;
        const QRect title(onMenu.left() + cell * cellWidth + 20, onMenu.top() + 8, cellWidth - 40, 16);
        for (int y = title.top(); y <= title.bottom(); ++y)
            for (int x = title.left(); x <= title.right(); ++x)
                darkest = std::min(darkest, qGray(shot.pixel(x, y)));
        return darkest;
    };
    auto settled = [&](int selected) {
        for (int i = 0; i < 3; ++i) {
            QQuickItem* cell = visualItem(menu->header(), QStringLiteral("segment%1").arg(i));
            if (!cell || cell->property("selection").toDouble() != (i == selected ? 1.0 : 0.0))
                return false;
        }
        return true;
    };
    struct Case {
        int tab;
        bool byClick;
        const char* shot;
    };
    const std::vector<Case> cases{{0, true, "tab-strip-collected"},
                                  {2, true, "tab-strip-gallery"},
                                  {1, true, "tab-strip-lookvault"},
                                  {2, false, "tab-strip-gallery-by-number"},
                                  {0, false, "tab-strip-collected-by-number"}};
    for (const Case& k : cases) {
        if (k.byClick)
            ASSERT_TRUE(tapItem(menu->header(), QStringLiteral("segment%1").arg(k.tab))) << k.shot;
        else
            platform::NotificationCenter::defaultCenter().post("tabSwitchPublisher", k.tab);
        EXPECT_EQ(menu->selected(), k.tab) << k.shot;
        ASSERT_TRUE(waitFor([&] { return settled(k.tab); })) << k.shot;
        // The view draws its next frame when it gets to it: the picture is taken once it shows the state.
        QImage shot;
        waitFor([&] {
            shot = menu->grab().toImage();
            for (int i = 0; i < 3; ++i)
                if (std::abs(whiteCover(shot, i) - (i == k.tab ? 1.0 : 0.406)) > (i == k.tab ? 0.05 : 0.12) ||
                    (darkestOfTitle(shot, i) < 0x60) != (i == k.tab))
                    return false;
            return true;
        });
        QDir().mkpath(QStringLiteral(VELMORA_BINARY_DIR "/screenshots"));
        shot.copy(onMenu.adjusted(-12, -12, 60, 12))
            .save(QStringLiteral(VELMORA_BINARY_DIR "/screenshots/") + k.shot + ".png");
        for (int i = 0; i < 3; ++i) {
            const double cover = whiteCover(shot, i);
            const int darkest = darkestOfTitle(shot, i);
            if (i == k.tab) {
                EXPECT_NEAR(cover, 1.0, 0.05) << k.shot << " cell " << i;
                EXPECT_LT(darkest, 0x60) << k.shot << " cell " << i;
            } else { // the 40 % layer and the highlight's trace of 1 %
                EXPECT_NEAR(cover, 0.406, 0.12) << k.shot << " cell " << i;
                EXPECT_GE(darkest, 0x80) << k.shot << " cell " << i;
            }
        }
    }
}

// The details panel of a look covers the side menu and blocks it until it closes; the progress sheet
// opens with its text and closes a second after the request.
TEST_F(MainWindow, DetailsPanelAndProgressSheet) {
    MainInterfaceViewController* c = open();
    SideMenuView* menu = c->sideMenu();
    ASSERT_TRUE(waitFor([&] { return catalogueLoaded(c); }, 60000));
    ProductsView* screen = catalogueOnShow(c);
    const StoreProductModel first = screen->viewModel()->productsArray().first();

    screen->showDetails(first.id);
    ASSERT_TRUE(c->productDetailsView());
    auto* details = qobject_cast<ProductDetailsView*>(c->productDetailsView());
    ASSERT_TRUE(details);
    EXPECT_EQ(details->product().id, first.id);
    EXPECT_EQ(details->geometry(), QRect(c->width() - 434, 20, 434, c->height() - 20));
    EXPECT_FALSE(menu->allowsHitTesting());
    screenshot(c, "main-window-details-panel");
    // A second request replaces the panel.
    c->showProductDetails(first);
    QPointer<QWidget> second = c->productDetailsView();
    ASSERT_TRUE(second);
    qobject_cast<ProductDetailsView*>(second.data())->closePanel();
    ASSERT_TRUE(waitFor([&] { return second.isNull(); }));
    EXPECT_FALSE(c->productDetailsView());
    EXPECT_TRUE(menu->allowsHitTesting());

    // The sheet shows only over the key main window.
    // The display's focus is shared with other tests: ask again until the main window has it.
    QWidget* window = c->QWidget::window();
    ASSERT_TRUE(waitFor([&] {
        window->activateWindow();
        return QApplication::activeWindow() == window;
    }));
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post("toggleProgressWindowNotification", true, {{"infoString", "Saving video..."}});
    ASSERT_TRUE(
        waitFor([&] { return c->progressViewController() && c->progressViewController()->isVisible(); }));
    EXPECT_EQ(c->progressViewController()->progressLabel()->text(), "Saving video...");
    EXPECT_EQ(c->progressViewController()->text, "Saving video...");
    saveScreenshot(c->progressViewController(), "progress-sheet");
    // The main window brought to the front again (as when an alert over it closes) keeps its sheet in front
    // of it: buried, the sheet would still hold every click of the window, with nothing to show why.
    // The display orders the windows once it has Qt's requests: read until it has, or for good.
    EXPECT_TRUE(waitFor([&] { return stackedAbove(c->progressViewController(), window); }));
    // Another window takes the focus and gives it back (an alert that closes, another program): the main
    // window becoming key again comes to the front with its sheet still on it.
    {
        QWidget other;
        other.setWindowTitle("Another program");
        other.resize(200, 100);
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        ASSERT_TRUE(waitFor([&] {
            other.activateWindow();
            return QApplication::activeWindow() == &other;
        }));
        ASSERT_TRUE(waitFor([&] {
            window->activateWindow();
            return QApplication::activeWindow() == window ||
                   QApplication::activeWindow() == c->progressViewController();
        }));
        EXPECT_TRUE(stackedAbove(c->progressViewController(), window));
    }
    center.post(contract::notification::deminiaturizeIfNeeded);
    EXPECT_TRUE(waitFor([&] { return stackedAbove(c->progressViewController(), window); }));
    center.post("toggleProgressWindowNotification", false);
    ASSERT_TRUE(waitFor([&] { return c->progressViewController() == nullptr; }));
    // An object that is no Boolean does nothing.
    center.post("toggleProgressWindowNotification", QString("yes"));
    EXPECT_EQ(c->progressViewController(), nullptr);
}

// Without the camera installed, the window asks for its installation eight seconds after it came on
// screen, not before.
TEST_F(MainWindow, WithoutTheCameraTheWindowAsksToInstallItEightSecondsAfterItAppears) {
    // The clock starts as the window's content is shown, which is where the check is scheduled.
    struct ShowClock : QObject {
        QElapsedTimer sinceShown;
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() == QEvent::Show && !sinceShown.isValid() &&
                qobject_cast<MainInterfaceViewController*>(object))
                sinceShown.start();
            return false;
        }
    } showClock;
    qApp->installEventFilter(&showClock);
    auto removeFilter = qScopeGuard([&] { qApp->removeEventFilter(&showClock); });
    std::optional<qint64> askedAtMs;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("handleTopMenuSelection"), nullptr, [&](const platform::Notification& n) {
            const auto* item = std::any_cast<TopMenuItem>(&n.object);
            if (item && *item == TopMenuItem::installExtension && !askedAtMs &&
                showClock.sinceShown.isValid())
                askedAtMs = showClock.sinceShown.elapsed();
        });
    auto removeObserver =
        qScopeGuard([&] { platform::NotificationCenter::defaultCenter().removeObserver(token); });
    ASSERT_FALSE(DeviceService::extensionIsActive());
    open();
    ASSERT_TRUE(waitFor([&] { return askedAtMs.has_value(); }, 120000));
    // (Qt's coarse timers may end up to 5% early.)
    EXPECT_GE(*askedAtMs, 8000 * 95 / 100);
}

namespace {

// The share of clearly differing pixels (more than anti-aliasing or a blend would) in the worst square of
// two pictures of one size: a control drawn over a small part of a panel shows as much as a large one.
double worstDifferingShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    constexpr int side = 48;
    double worst = 0;
    for (int top = 0; top < x.height(); top += side)
        for (int left = 0; left < x.width(); left += side) {
            int differing = 0;
            int all = 0;
            for (int row = top; row < std::min(top + side, x.height()); ++row) {
                const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
                const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
                for (int col = left; col < std::min(left + side, x.width()); ++col, ++all)
                    differing += qAbs(qRed(p[col]) - qRed(q[col])) > 32 ||
                                 qAbs(qGreen(p[col]) - qGreen(q[col])) > 32 ||
                                 qAbs(qBlue(p[col]) - qBlue(q[col])) > 32;
            }
            worst = std::max(worst, double(differing) / all);
        }
    return worst;
}

// Where a part of a picture shows in another picture: the top left of the place that differs from it least,
// if it differs there in no more pixels than anti-aliasing would (2 %, by more than 32 in a channel).
std::optional<QPoint> placeOf(const QImage& part, const QImage& whole) {
    const QImage p = part.convertToFormat(QImage::Format_RGB32);
    const QImage w = whole.convertToFormat(QImage::Format_RGB32);
    if (p.isNull() || p.width() > w.width() || p.height() > w.height())
        return std::nullopt;
    int fewest = p.width() * p.height() / 50 + 1;
    std::optional<QPoint> best;
    for (int top = 0; top + p.height() <= w.height(); ++top)
        for (int left = 0; left + p.width() <= w.width(); ++left) {
            int differing = 0;
            for (int row = 0; row < p.height() && differing < fewest; ++row) {
                const auto* a = reinterpret_cast<const QRgb*>(p.constScanLine(row));
                const auto* b = reinterpret_cast<const QRgb*>(w.constScanLine(top + row)) + left;
                for (int col = 0; col < p.width() && differing < fewest; ++col)
                    differing += qAbs(qRed(a[col]) - qRed(b[col])) > 32 ||
                                 qAbs(qGreen(a[col]) - qGreen(b[col])) > 32 ||
                                 qAbs(qBlue(a[col]) - qBlue(b[col])) > 32;
            }
            if (differing < fewest) {
                fewest = differing;
                best = QPoint(left, top);
            }
        }
    return best;
}

} // namespace

// Opened from each tab, the profile panel is what the display shows where it lies: the catalogue's cards
// and filter button, the gallery and the tab strip are all under it, and a click where SIGN OUT is drawn
// reaches SIGN OUT.
TEST_F(MainWindow, TheProfilePanelLiesOverEveryTab) {
    signIn();
    MainInterfaceViewController* c = open();
    SideMenuView* menu = c->sideMenu();
    ASSERT_TRUE(waitFor([&] { return UserSessionManager::shared().currentUser().has_value(); }));
    ASSERT_TRUE(waitFor([&] { return catalogueLoaded(c); }, 60000));
    ASSERT_TRUE(menuTakesTaps(c));
    struct Tab {
        const char* name;
        const char* segment;
        TabType type;
    };
    for (const Tab& tab :
         {Tab{"lookvault", "segment1", TabType::explore}, Tab{"collected", "segment0", TabType::nft},
          Tab{"gallery", "segment2", TabType::gallery}}) {
        SCOPED_TRACE(tab.name);
        ASSERT_TRUE(menuTakesTaps(c));
        ASSERT_TRUE(tapItem(menu->header(), tab.segment));
        ASSERT_EQ(menu->selected(), int(tab.type));
        if (tab.type == TabType::gallery)
            ASSERT_TRUE(qobject_cast<GalleryView*>(menu->content()));
        else
            ASSERT_TRUE(waitFor([&] { return catalogueLoaded(c); }, 60000));
        ASSERT_TRUE(tapItem(menu->header(), "avatarButton"));
        QPointer<ProfileView> profile = qobject_cast<ProfileView*>(c->profileView());
        ASSERT_TRUE(profile);
        ASSERT_TRUE(waitFor(
            [&] { return !menu->allowsHitTesting() && visualItem(profile->quickView(), "signOutRow"); }));

        // The display's pixels where the panel lies against the panel drawn alone.
        const QRect onScreen(profile->mapToGlobal(QPoint(0, 0)), profile->size());
        QImage shown;
        QImage alone;
        double share = 1.0;
        const bool same = waitFor([&] {
            shown = QGuiApplication::primaryScreen()
                        ->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height())
                        .toImage();
            alone = profile->grab().toImage();
            share = worstDifferingShare(shown, alone);
            return share < 0.02;
        });
        QDir().mkpath(QStringLiteral(VELMORA_BINARY_DIR "/screenshots"));
        shown.save(QStringLiteral(VELMORA_BINARY_DIR "/screenshots/profile-over-%1.png").arg(tab.name));
        screenshot(c, QStringLiteral("main-window-profile-over-%1").arg(tab.name));
        EXPECT_TRUE(same) << share * 100 << " % of the pixels of a part of the panel are not the panel's";
        std::fprintf(stderr, "%s: %.2f %% of the worst part differs\n", tab.name, share * 100);

        // A real click where the display shows SIGN OUT asks about signing out: the row is looked for in the
        // display's pixels where it lies, so a panel drawn under the tab's views (which still took the
        // clicks) fails here.
        QQuickItem* row = visualItem(profile->quickView(), "signOutRow");
        const QRect rowInPanel(profile->quickView()->mapTo(profile, row->mapToScene(QPointF(0, 0)).toPoint()),
                               QSize(int(row->width()), int(row->height())));
        const QRect around = rowInPanel.adjusted(-8, -8, 8, 8).intersected(QRect(QPoint(0, 0), shown.size()));
        const std::optional<QPoint> seenAt = placeOf(alone.copy(rowInPanel), shown.copy(around));
        ASSERT_TRUE(seenAt.has_value()) << "the display does not show SIGN OUT where its row lies";
        const QPoint at = profile->mapToGlobal(around.topLeft() + *seenAt +
                                               QPoint(rowInPanel.width() / 2, rowInPanel.height() / 2));
        ASSERT_TRUE(clickOnTheDisplay(at));
        EXPECT_TRUE(answerAlert("profileAlert", "Cancel")
                        .value_or("")
                        .startsWith("Are you sure you want to Sign Out?"));
        profile->closeProfile();
        ASSERT_TRUE(waitFor([&] { return profile.isNull() || !profile->isVisible(); }));
        ASSERT_TRUE(waitFor([&] { return c->profileView() == nullptr; }));
    }
}
