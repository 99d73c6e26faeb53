/*
 * Drives the filter panel, the collection item and the application's fonts through their widget
 * code and checks what a user would see or set off. The panel test first replays short text steps
 * on a new panel per table row, then follows one panel from showing through closing to applying.
 * Server choices reach that panel only when the test answers the fake service. What the panel
 * posts is read from the shared notification center, and what the item reports is read from a
 * recording delegate.
 */
#include "app/catalogue/filters/ProductFiltersView.h"
#include "app/catalogue/list/ProductCollectionItem.h"
#include "app/core/views/AppFonts.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/catalogue/CatalogueItems.h"
#include "tests/catalogue/FakeProductsService.h"
#include "tests/support/Wait.h"

#include <QFontInfo>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace velmora;
using test::FakeProductsService;
using Filters = ProductFiltersVM::Filters;

namespace {

struct PanelCase {
    const char* name;
    // Initial selection of the view model. A key left out here is really absent, which the panel
    // treats differently from a key with an empty list.
    Filters start;
    // Each step: "tab:<n>", "tap:<option>", "pill:<value>", "clear".
    QStringList steps;
    Filters expected;
};

// Cuts the step at its first colon and hands on the rest, so "tap:new arrivals" taps "new
// arrivals" and "clear" has an empty argument. A step with an unknown word changes nothing and
// shows up only through a wrong final selection.
void run(ProductFiltersView& panel, const QString& step) {
    const QString arg = step.section(':', 1);
    if (step.startsWith("tab:"))
        panel.setCurrentSelected(arg.toInt());
    else if (step.startsWith("tap:"))
        panel.tapOption(arg);
    else if (step.startsWith("pill:"))
        panel.removeSelectedValue(arg);
    else if (step == "clear")
        panel.clearAllFilters();
}

} // namespace

TEST(FilterPanel, EditsTheSelectionAndPostsItOnlyOnApply) {
    const Filters empty{{"groups", {}}, {"vendors", {}}, {"sorting_by", {}}};
    const std::vector<PanelCase> cases = {
        {"two taps on a category undo each other", empty, {"tap:Coats", "tap:Coats"}, empty},
        {"categories in the order picked",
         empty,
         {"tap:Hats", "tap:Coats"},
         {{"groups", {"Hats", "Coats"}}, {"vendors", {}}, {"sorting_by", {}}}},
        {"one sort option at a time",
         empty,
         {"tab:2", "tap:oldest", "tap:new arrivals", "tap:new arrivals"},
         {{"groups", {}}, {"vendors", {}}, {"sorting_by", {"new arrivals"}}}},
        {"a pill leaves every list",
         {{"groups", {"Nord"}}, {"vendors", {"Nord", "Lumen"}}, {"sorting_by", {}}},
         {"pill:Nord"},
         {{"groups", {}}, {"vendors", {"Lumen"}}, {"sorting_by", {}}}},
        {"clear all keeps the keys",
         {{"groups", {"Hats"}}, {"vendors", {"Lumen"}}, {"sorting_by", {"oldest"}}},
         {"clear"},
         empty},
        {"a tab whose key is missing ignores rows, the sort creates its key",
         {{"groups", {"Hats"}}},
         {"tab:1", "tap:Lumen", "tab:2", "tap:oldest"},
         {{"groups", {"Hats"}}, {"sorting_by", {"oldest"}}}},
        {"a mark ignores case, a tap adds the exact text",
         {{"groups", {"COATS"}}, {"vendors", {}}},
         {"tap:Coats"},
         {{"groups", {"COATS", "Coats"}}, {"vendors", {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto service = std::make_shared<FakeProductsService>();
        // Counts the callbacks with false, the panel's wish to be hidden. Editing steps must leave
        // it at 0.
        int closes = 0;
        ProductFiltersView panel(new ProductFiltersVM(service, c.start), [&](bool present) {
            if (!present)
                ++closes;
        });
        // No row shows the panel or answers a filters request, so the taps edit the selection
        // without any listed options.
        for (const QString& step : c.steps)
            run(panel, step);
        EXPECT_EQ(panel.viewModel()->selectedFilters(), c.expected);
        EXPECT_EQ(closes, 0);
    }

    // Marks follow the open tab; apply posts the whole selection and closes, the close button only closes.
    auto service = std::make_shared<FakeProductsService>();
    int closes = 0;
    ProductFiltersView panel(new ProductFiltersVM(service, Filters{{"groups", {"coats"}}, {"vendors", {}}}),
                             [&](bool present) { closes += present ? 0 : 1; });
    panel.show();
    // Has to be an assertion that stops the test: the answer below takes the front of the request
    // queue, which must not be empty.
    ASSERT_EQ(service->calls, QStringList{"filters"}) << "each showing asks the server";
    FakeProductsService::answer(service->filters, Result<ServerFiltersModel>::success(
                                                      test::filtersWithGroups({{3, "Coats"}, {4, "Hats"}})));
    EXPECT_EQ(panel.options(), (QStringList{"Coats", "Hats"}));
    // The selection holds "coats" and the server lists "Coats", so the mark is found without
    // regard to case. Tab 1 looks at the vendors, whose list is empty, and the same text is
    // unmarked there.
    EXPECT_TRUE(panel.isMarked("Coats"));
    panel.setCurrentSelected(1);
    EXPECT_FALSE(panel.isMarked("Coats"));

    QObject observer;
    QList<std::any> posted;
    // Registered before the panel closes, so that a post made by closing alone would be recorded
    // too.
    platform::NotificationCenter::defaultCenter().addObserver(
        "profuctFiltersUpdate", &observer, [&](const platform::Notification& n) { posted.append(n.object); });
    panel.closePanel();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(posted.isEmpty());
    panel.clearAllFilters();
    panel.applyFilters();
    EXPECT_EQ(closes, 2);
    ASSERT_EQ(posted.size(), 1);
    // Clearing empties the two lists the selection began with but adds no "sorting_by" key, so the
    // posted map has just these two.
    EXPECT_EQ(std::any_cast<Filters>(posted[0]), (Filters{{"groups", {}}, {"vendors", {}}}));
}

namespace {

// Writes each call as one string, so a single list comparison covers the order of the calls and
// their arguments.
struct RecordingDelegate : ProductItemDelegate {
    QStringList calls;
    void applyLens(const QString& id, const QString& name) override { calls << "apply " + id + " " + name; }
    void showLensDetails(const SnapLensWebObject& lens) override { calls << "details " + lens.id; }
};

} // namespace

TEST(ProductCollectionItem, ClicksNeedALensAndADelegateAndThePointerEnlargesIt) {
    ProductCollectionItem item;
    item.resize(200, 260);
    item.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&item));
    auto delegate = std::make_shared<RecordingDelegate>();
    // Clicked with neither lens nor delegate, this only has to pass without harm. The next click
    // has a delegate but still no lens, and that is the case the empty list proves.
    QTest::mouseClick(item.applyButton, Qt::LeftButton);
    item.delegate = delegate;
    QTest::mouseClick(item.showInfoButton, Qt::LeftButton);
    EXPECT_TRUE(delegate->calls.isEmpty()) << "no lens yet";

    SnapLensWebObject lens;
    lens.id = "lens-ember";
    lens.name = "Ember Vest";
    item.lensObject = lens;
    QTest::mouseClick(item.applyButton, Qt::LeftButton);
    QTest::mouseClick(item.showInfoButton, Qt::LeftButton);
    EXPECT_EQ(delegate->calls, (QStringList{"apply lens-ember Ember Vest", "details lens-ember"}));

    // The enter event is built by hand so that the result doesn't depend on where the real pointer
    // is. The scale arrives over time, hence the polling. The item stays 200 wide while its
    // content view grows beyond that.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), item.mapToGlobal(QPointF(10, 10)));
    QCoreApplication::sendEvent(&item, &enter);
    ASSERT_TRUE(test::waitFor([&] { return qFuzzyCompare(item.scale(), 1.04); }));
    EXPECT_GT(item.contentView()->width(), item.width());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&item, &leave);
    ASSERT_TRUE(test::waitFor([&] { return qFuzzyCompare(item.scale(), 1.0); }));
    EXPECT_EQ(item.contentView()->geometry(), item.rect());
}

TEST(AppFonts, TheViewsFacesComeWithTheApplication) {
    appfonts::registerFonts();
    const struct {
        const char* name;
        const char* family;
        QFont::Weight weight;
    } faces[] = {{"Teodor-Light", "Yrsa", QFont::Light},
                 {"TTHoves-Regular", "Manrope", QFont::Normal},
                 {"TTHoves-Medium", "Manrope", QFont::Medium}};
    for (const auto& f : faces) {
        SCOPED_TRACE(f.name);
        // QFontInfo describes the font that was really matched, not the one asked for, so a face
        // that failed to register would appear here as some fallback family.
        const QFontInfo info(appfonts::font(f.name, 12));
        EXPECT_TRUE(info.family().startsWith(f.family)) << info.family().toStdString();
        EXPECT_EQ(info.weight(), f.weight);
        EXPECT_EQ(info.pixelSize(), 12);
        // QML that names the face as a family gets it too.
        EXPECT_TRUE(QFontInfo(QFont(f.name)).family().startsWith(f.family));
    }
}
