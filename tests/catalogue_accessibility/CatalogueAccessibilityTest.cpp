#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/core/rest/TokenConvertModel.h"
#include "app/core/rest/UserSessionManager.h"
#include "platform/foundation/AppConfig.h"
#include "tests/catalogue/CatalogueHost.h"
#include "tests/standin/SignInSteps.h"
#include "tests/support/AccessibilityProbe.h"
#include "tests/support/KeyringFixture.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/Wait.h"

#include <gmock/gmock.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// What a screen reader finds on each catalogue screen: every control and text named.
class CatalogueAccessibility : public ::testing::Test {
protected:
    // The probe's availability comes first, because the name checks depend on it. The rest follows
    // the order the session needs: secret store, server, configuration, then guest tokens.
    void SetUp() override {
        ASSERT_TRUE(AccessibilityProbe::enabled());
        ASSERT_TRUE(KeyringFixture::start());
        ASSERT_TRUE(standin.started());
        standin.writeConfig();
        platform::AppConfig::shared().reload();
        UserSessionManager::shared().logout();
        UserSessionManager::shared().setGuestTokens();
    }
    // Without this, a case that signs in would leave its user behind in the shared session.
    void TearDown() override { UserSessionManager::shared().logout(); }

    // Replaces the guest tokens, so it is called before the screen is shown and its content is
    // loaded.
    void signIn() {
        UserSessionManager::shared().setTokens(
            TokenConvertModel{signInWithGoogle(standin), 36000, QStringLiteral("Bearer"),
                              QStringLiteral("read write"), QStringLiteral("r")});
    }

    // Takes the screen as a pointer to a member of the host, because the widget itself is looked
    // up after the screens have been added.
    void showOn(QPointer<ProductsView>(CatalogueHost::*screen)) {
        host.addScreens();
        host.stack->setCurrentWidget(host.*screen);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        ProductsView* s = (host.*screen).data();
        // While the skeleton is up or the list is empty there are no product names to find, so
        // probing has to wait for both conditions.
        ASSERT_TRUE(waitFor([&] {
            return !s->showSkeletonView() &&
                   qobject_cast<QAbstractItemModel*>(s->shownProducts())->rowCount() > 0;
        }));
    }

    StandinFixture standin;
    CatalogueHost host;
};

} // namespace

TEST_F(CatalogueAccessibility, LookvaultScreenOfAGuest) {
    showOn(&CatalogueHost::lookvault);
    // The product is read from the loaded list, so the expected names follow the server's data and
    // are not fixed here.
    const StoreProductModel first = host.lookvault->viewModel()->productsArray().first();
    AccessibilityProbe::expectAllNamed({"FAVORITES", "ALL", "LOG IN TO EXPLORE MORE", "Looks",
                                        (first.product.title + ", " + first.product.vendor).toStdString(),
                                        ("Details of " + first.product.title).toStdString(),
                                        ("Add " + first.product.title + " to favorites").toStdString()});
}

TEST_F(CatalogueAccessibility, CollectiblesScreen) {
    showOn(&CatalogueHost::collectibles);
    AccessibilityProbe::expectAllNamed({"My Collectibles", "Collectible"});
}

TEST_F(CatalogueAccessibility, DetailsPanel) {
    showOn(&CatalogueHost::lookvault);
    const StoreProductModel first = host.lookvault->viewModel()->productsArray().first();
    host.showProductDetails(first);
    // The panel is waited for as a window of its own, apart from the host.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.details));
    AccessibilityProbe::expectAllNamed(
        {"Close details", "Add to favorites", first.product.title.toStdString(), "LOOK GALLERY [2]"});
}

TEST_F(CatalogueAccessibility, FilterPanel) {
    signIn();
    showOn(&CatalogueHost::lookvault);
    host.lookvault->toggleFilters();
    // The panel may not exist right after the toggle, so its pointer is checked before its
    // visibility.
    ASSERT_TRUE(
        waitFor([&] { return host.lookvault->filtersView() && host.lookvault->filtersView()->isVisible(); }));
    ProductFiltersView* panel = host.lookvault->filtersView();
    // The panel can be visible before its options have arrived, and taking the first of an empty
    // list would be invalid.
    ASSERT_TRUE(waitFor([&] { return panel->options().size() > 0; }));
    // One option is tapped first, so the names are checked with a selection made.
    panel->tapOption(panel->options().first());
    AccessibilityProbe::expectAllNamed({"Filter & Sort", "CATEGORY", "DESIGNER", "SORT BY", "CLEAR ALL",
                                        "APPLY FILTERS", "Close filters",
                                        panel->options().first().toStdString()});
}
