/*
 * Drives the main window from the keyboard and checks where the keyboard or the panels end up.
 * Escape runs through one parameterised body for three panels: each case says whether a user is
 * signed in first and brings a function that opens its panel and returns the widget, which the
 * body then watches. Tab runs once, from the tab strip into the gallery, with a photo prepared
 * before the window opens so that there is a tile to land on.
 */
#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/catalogue/list/ProductsView.h"
#include "app/gallery/GalleryFullScreenView.h"
#include "app/gallery/GalleryView.h"
#include "tests/gallery/GalleryFiles.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/support/XKeys.h"

using namespace velmora;
using namespace velmora::test;

namespace {

struct PanelCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits or underscores.
    const char* name;
    bool signedIn;
    // Opens the panel; gives it.
    std::function<QWidget*(MainInterfaceViewController*)> open;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PanelCase.
void PrintTo(const PanelCase& c, std::ostream* os) {
    *os << c.name;
}

class MainWindowKeys : public MainWindowFixture, public ::testing::WithParamInterface<PanelCase> {};

} // namespace

// Escape puts away the panel on top of the side menu, as its close button does, and the side menu is back.
TEST_P(MainWindowKeys, EscapeClosesThePanel) {
    const PanelCase p = GetParam();
    if (p.signedIn)
        signIn();
    MainInterfaceViewController* c = open();
    // QPointer turns null when the widget is deleted, so the wait after Escape accepts a destroyed
    // panel as well as a hidden one.
    QPointer<QWidget> panel = p.open(c);
    ASSERT_TRUE(panel);
    // A panel not yet shown would already meet the condition awaited after Escape, and the test
    // could pass with nothing closed.
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }));
    EXPECT_TRUE(typeKeysUntil("Escape", c, [&] { return !panel || !panel->isVisible(); }));
    EXPECT_TRUE(waitFor([&] { return c->sideMenu()->isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Panels, MainWindowKeys,
    ::testing::Values(PanelCase{"SignIn", false,
                                [](MainInterfaceViewController* c) -> QWidget* {
                                    ProductsView* screen = loadedCatalogue(c);
                                    if (!screen || !menuTakesTaps(c) ||
                                        !tapItem(c->sideMenu()->header(), "segment0"))
                                        return nullptr;
                                    // The result is dropped because the test body itself asserts
                                    // the panel and waits until it is visible.
                                    waitFor([&] { return c->loginView() && c->loginView()->isVisible(); });
                                    return c->loginView();
                                }},
                      PanelCase{"Details", false,
                                [](MainInterfaceViewController* c) -> QWidget* {
                                    ProductsView* screen = loadedCatalogue(c);
                                    if (!screen)
                                        return nullptr;
                                    screen->showDetails(screen->viewModel()->productsArray().first().id);
                                    return c->productDetailsView();
                                }},
                      PanelCase{"Profile", true,
                                [](MainInterfaceViewController* c) -> QWidget* {
                                    loadedCatalogue(c);
                                    c->showProfile();
                                    return c->profileView();
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// Tab from the tab strip goes into the tab's screen: on the gallery, to its newest tile (not to the share
// button and the capture bar, made before the screen).
class MainWindowTab : public MainWindowFixture {};

TEST_F(MainWindowTab, TabFromTheStripReachesTheGallerysTiles) {
    GalleryFiles files;
    const QUrl photo = files.photo("2026-04-01 12:00:01", 1);
    signIn();
    MainInterfaceViewController* c = open();
    SideMenuView* menu = c->sideMenu();
    ASSERT_TRUE(waitFor([&] { return UserSessionManager::shared().currentUser().has_value(); }));
    loadedCatalogue(c);
    ASSERT_TRUE(menuTakesTaps(c));
    ASSERT_TRUE(tapItem(menu->header(), "segment2"));
    // The cast gives null for any other screen, so the assertion below also catches a tap that did
    // not switch tabs.
    auto* gallery = qobject_cast<GalleryView*>(menu->content());
    ASSERT_TRUE(gallery);
    QQuickWidget* tiles = gallery->quickWidget();
    ASSERT_TRUE(waitFor([&] { return visualItem(tiles, "galleryCell") != nullptr; }));
    // A Qt Quick scene keeps its own focus item, so the widget holding it must have the focus too.
    const auto tileFocused = [&] {
        QQuickItem* item = tiles->quickWindow()->activeFocusItem();
        return tiles->hasFocus() && item && item->objectName() == "galleryCell" &&
               item->property("fileName").toString() == photo.fileName();
    };
    // The keyboard on the strip, as after a click on a tab.
    ASSERT_TRUE(waitFor([&] {
        c->QWidget::window()->activateWindow();
        menu->header()->setFocus(Qt::MouseFocusReason);
        return menu->header()->hasFocus();
    }));
    EXPECT_TRUE(typeKeysUntil("Tab", c, tileFocused))
        << "the focus is on "
        << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "nothing");
}
