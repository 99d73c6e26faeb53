#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/catalogue/list/ProductsView.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/support/XKeys.h"

using namespace velmora;
using namespace velmora::test;

namespace {

struct PanelCase {
    const char* name;
    bool signedIn;
    // Opens the panel; gives it.
    std::function<QWidget*(MainInterfaceViewController*)> open;
};

void PrintTo(const PanelCase& c, std::ostream* os) {
    *os << c.name;
}

ProductsView* loadedCatalogue(MainInterfaceViewController* c) {
    ProductsView* screen = nullptr;
    waitFor(
        [&] {
            screen = qobject_cast<ProductsView*>(c->sideMenu()->content());
            return screen && !screen->viewModel()->productsArray().isEmpty();
        },
        60000);
    return screen;
}

class MainWindowKeys : public MainWindowFixture, public ::testing::WithParamInterface<PanelCase> {};

} // namespace

// Escape puts away the panel on top of the side menu, as its close button does, and the side menu is back.
TEST_P(MainWindowKeys, EscapeClosesThePanel) {
    const PanelCase p = GetParam();
    if (p.signedIn)
        signIn();
    MainInterfaceViewController* c = open();
    QPointer<QWidget> panel = p.open(c);
    ASSERT_TRUE(panel);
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
