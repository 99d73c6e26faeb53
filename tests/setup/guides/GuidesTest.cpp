#include "app/core/views/GlobalBackgroundImageView.h"
#include "app/core/views/LoopedVideoPlayerView.h"
#include "app/setup/guides/PlatformSelectorVM.h"
#include "app/setup/guides/PlatformViewController.h"
#include "app/setup/guides/PlatformWindowController.h"
#include "app/setup/guides/TutorialRow.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/setup/SetupTestSupport.h"
#include "tests/support/XKeys.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSize>
#include <gtest/gtest.h>

using namespace velmora;
using test::clickItem;
using test::quickItem;
using test::waitFor;

namespace {

TEST(GuideRowsTest, StepsTextsAndClips) {
    struct Page {
        std::vector<TutorialRow> rows;
        QString clipPrefix;
        QString joiner;
    };
    const std::vector<Page> pages = {
        {TutorialRow::gmeetRows(), "Meet ", "\n"},
        {TutorialRow::zoomRows(), "Zoom ", " "},
        {TutorialRow::teamsRows(), "MS team ", QString(53, ' ')},
    };
    int warnings = 0;
    for (const Page& page : pages) {
        for (size_t i = 0; i < page.rows.size(); ++i) {
            const TutorialRow& row = page.rows[i];
            EXPECT_EQ(row.id, QString::number(i + 1));
            EXPECT_EQ(row.videoName, page.clipPrefix + row.id + ".mp4");
            // Every step's clip is one of the application's own resources.
            EXPECT_TRUE(QFile::exists(":/app/" + row.videoName)) << row.videoName.toStdString();
            warnings += row.additionalText.has_value();
        }
        EXPECT_EQ(page.rows.back().title,
                  "Ready to wear digital fashion for your next meeting!" + page.joiner +
                      QString::fromUtf8("Once you're on the call, just keep that VELMORA "
                                        "app open! \xF0\x9F\x91\x80\xF0\x9F\x93\xB8"));
    }
    EXPECT_EQ(pages[0].rows.size(), 5u);
    EXPECT_EQ(pages[1].rows.size(), 4u);
    EXPECT_EQ(pages[2].rows.size(), 4u);
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(pages[0].rows[3].additionalText.has_value());
    EXPECT_TRUE(QFile::exists(":/app/Intro.mp4"));
}

TEST(GuideSizesTest, FromTheVisibleFrame) {
    const QSize large(1440, 875), small(1280, 700);
    EXPECT_EQ(PlatformSelectorVM::widthFor(nullptr), 1280);
    EXPECT_EQ(PlatformSelectorVM::heightFor(nullptr), 660);
    EXPECT_EQ(PlatformSelectorVM::widthFor(&large), 1280);
    EXPECT_EQ(PlatformSelectorVM::heightFor(&large), 660);
    EXPECT_EQ(PlatformSelectorVM::heightFor(&small), 640);
    EXPECT_EQ(PlatformSelectorVM::pageHeightFor(&small), 700);
}

// The guide window: the chooser, each platform's page slid in with its steps playing their clips, and
// the back button.
TEST(GuideWindowTest, EachPlatformShowsItsStepsAndClips) {
    PlatformWindowController* guide = PlatformWindowController::showTutorial();
    ASSERT_TRUE(guide);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(guide->window(), test::scaledTimeout(5000)));
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("didReadInstructions"));
    // At most one guide window.
    EXPECT_EQ(PlatformWindowController::showTutorial(), guide);

    QQuickWidget* view = guide->quickView();
    ASSERT_TRUE(view->rootObject()) << view->errors().value(0).toString().toStdString();
    PlatformSelectorVM* selector = guide->selector();
    const int w = selector->selectorWidth();
    EXPECT_EQ(w, 1280);
    auto pageX = [&](const char* name) { return quickItem(view, name)->x(); };
    auto restingAt = [&](const char* name, double x) { return waitFor([&] { return pageX(name) == x; }); };
    for (const char* page : {"gmeetPage", "zoomPage", "teamsPage"})
        EXPECT_EQ(pageX(page), w);
    EXPECT_FALSE(quickItem(view, "backButton")->isVisible());
    EXPECT_TRUE(test::saveSetupScreenshot(view->grab().toImage(), "guide-chooser"));

    struct Row {
        const char* button;
        const char* page;
        int type;
        int steps;
        const char* screenshot;
        int linuxStep;
        QStringList linuxNotes;
    };
    const QString browser = TutorialRow::browserCameraNote(), v4l2 = TutorialRow::v4l2Note();
    const std::vector<Row> rows = {
        {"gmeetButton", "gmeetPage", PlatformSelectorVM::googleMeet, 5, "guide-google-meet", 4, {browser}},
        {"zoomButton", "zoomPage", PlatformSelectorVM::zoom, 4, "guide-zoom", 3, {v4l2, browser}},
        {"teamsButton", "teamsPage", PlatformSelectorVM::teams, 4, "guide-teams", 3, {browser, v4l2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.page);
        QQuickItem* page = quickItem(view, row.page);
        QQuickItem* before = page;
        ASSERT_TRUE(clickItem(view, row.button));
        EXPECT_EQ(selector->tutorialType(), row.type);
        ASSERT_TRUE(restingAt(row.page, 0));
        for (const Row& other : rows) {
            if (other.page != row.page) {
                EXPECT_EQ(pageX(other.page), w);
            }
        }
        EXPECT_TRUE(quickItem(view, "backButton")->isVisible());
        EXPECT_EQ(page->property("stepCount").toInt(), row.steps);

        // The first step's clip plays in its card.
        QQuickItem* first = nullptr;
        for (QQuickItem* item : test::findItems(page, "tutorialItem1"))
            first = item;
        ASSERT_TRUE(first);
        QObject* player = first->property("player").value<QObject*>();
        ASSERT_TRUE(player);
        // Clips play while the application is active; other windows on the test display may take focus.
        auto playing = [&] {
            guide->window()->activateWindow();
            return player->property("playbackState").toInt() == 1;
        };
        ASSERT_TRUE(waitFor(playing))
            << player->property("errorString").toString().toStdString() << " status "
            << player->property("mediaStatus").toInt() << " onScreen " << first->property("onScreen").toBool()
            << " appActive " << first->property("appActive").toBool();
        ASSERT_TRUE(waitFor([&] { return player->property("hasVideo").toBool(); }));
        ASSERT_TRUE(waitFor([&] {
            guide->window()->activateWindow();
            return player->property("position").toLongLong() > 300;
        }));
        ASSERT_EQ(test::findItems(first, "stepNumber").size(), 1);
        EXPECT_EQ(test::findItems(first, "stepNumber").front()->property("text").toString(), "1.");
        EXPECT_TRUE(test::saveSetupScreenshot(view->grab().toImage(), row.screenshot));

        // Every step in turn at the top of the list, its clip playing, as the user scrolls to it.
        QQuickItem* list = nullptr;
        for (QQuickItem* item : test::findItems(page, "stepList"))
            list = item;
        ASSERT_TRUE(list);
        for (int step = 1; step <= row.steps; ++step) {
            SCOPED_TRACE(step);
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, step - 1), Q_ARG(int, 0));
            QQuickItem* item = nullptr;
            ASSERT_TRUE(waitFor([&] {
                for (QQuickItem* found : test::findItems(page, QStringLiteral("tutorialItem%1").arg(step)))
                    item = found;
                return item && item->property("onScreen").toBool();
            }));
            // Below the header band, as the user would scroll it into view.
            const double end = list->property("contentHeight").toDouble() - list->height() +
                               list->property("originY").toDouble();
            if (step > 1)
                list->setProperty("contentY", std::min(item->y() - 70, end));
            QObject* stepPlayer = item->property("player").value<QObject*>();
            ASSERT_TRUE(stepPlayer);
            ASSERT_TRUE(waitFor([&] {
                guide->window()->activateWindow();
                return stepPlayer->property("playbackState").toInt() == 1 &&
                       stepPlayer->property("position").toLongLong() > 1500;
            })) << "state "
                << stepPlayer->property("playbackState").toInt() << " position "
                << stepPlayer->property("position").toLongLong() << " status "
                << stepPlayer->property("mediaStatus").toInt() << " error "
                << stepPlayer->property("errorString").toString().toStdString() << " onScreen "
                << item->property("onScreen").toBool() << " appActive "
                << item->property("appActive").toBool();
            EXPECT_TRUE(test::saveSetupScreenshot(
                view->grab().toImage(), QStringLiteral("%1-step-%2").arg(row.screenshot).arg(step)));
        }
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 0), Q_ARG(int, 0));

        // The Linux facts, each a line of its own beside the step's own text.
        for (QQuickItem* item : test::findItems(page, QStringLiteral("tutorialItem%1").arg(row.linuxStep))) {
            QStringList notes;
            for (QQuickItem* note : test::findItems(item, "linuxNote"))
                notes << note->property("text").toString();
            EXPECT_EQ(notes, row.linuxNotes);
        }

        // Only the fourth Google Meet step carries the warning box.
        if (row.type == PlatformSelectorVM::googleMeet) {
            const QList<QQuickItem*> boxes = test::findItems(page, "warningBox");
            EXPECT_EQ(boxes.size(), 5);
            for (QQuickItem* box : boxes)
                EXPECT_EQ(box->isVisible(),
                          box->parentItem()->parentItem()->property("number").toString() == "4");
            // An exclamation mark in a thin circle, on LemonYellow.
            for (QQuickItem* box : boxes) {
                EXPECT_EQ(box->property("color").value<QColor>(), QColor(0xF2, 0xF5, 0x4E));
                const QList<QQuickItem*> symbols = test::findItems(box, "warningSymbol");
                ASSERT_EQ(symbols.size(), 1);
                EXPECT_EQ(symbols.front()->property("radius").toDouble(), 15.0);
                EXPECT_EQ(symbols.front()->property("border").value<QObject*>()->property("width").toInt(),
                          1);
                const QList<QQuickItem*> marks = test::findItems(symbols.front(), "warningSymbolMark");
                ASSERT_EQ(marks.size(), 1);
                EXPECT_EQ(marks.front()->property("text").toString(), "!");
            }
        }
        ASSERT_TRUE(clickItem(view, "backButton"));
        ASSERT_TRUE(restingAt(row.page, w));
        EXPECT_FALSE(quickItem(view, "backButton")->isVisible());
        EXPECT_EQ(quickItem(view, row.page), before);
    }

    guide->window()->close();
    ASSERT_TRUE(waitFor([] { return PlatformWindowController::openController() == nullptr; }));
}

// Escape from the keyboard puts the guide window away, as its close button does.
TEST(GuideWindowTest, EscapeClosesIt) {
    PlatformWindowController* guide = PlatformWindowController::showTutorial();
    ASSERT_TRUE(guide);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(guide->window(), test::scaledTimeout(5000)));
    QPointer<QWidget> window = guide->window();
    EXPECT_TRUE(test::typeKeysUntil("Escape", window, [&] { return !window || !window->isVisible(); }));
    ASSERT_TRUE(waitFor([] { return PlatformWindowController::openController() == nullptr; }));
}

} // namespace

namespace {

// The colours a step's card shows in its window's own picture, its rounded corners left out. Only the card's
// part of the window is drawn: a clip's video output gives up when the main thread keeps it waiting over a
// second, and the whole window with all its clips, drawn again and again under the sanitizers on a loaded
// machine, held the main thread so long that a clip failed to start throughout the wait.
int cardColours(QWidget* window, QWidget* card) {
    const QRect area(card->mapTo(window, QPoint(0, 0)), card->size());
    const QImage picture = window->grab(area).toImage();
    const qreal ratio = picture.devicePixelRatio();
    const QRect inside = QRect(QPoint(0, 0), area.size() * ratio).adjusted(12, 12, -12, -12);
    QSet<QRgb> seen;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (picture.rect().contains(x, y))
                seen.insert(picture.pixel(x, y));
    return int(seen.size());
}

// The window form of the guides: each identifier opens its guide with every step's text and clip.
TEST(GuideWindowVariantTest, EachIdentifierOpensItsGuideWindow) {
    // The guide window of the test before may have marked the guides read already.
    platform::UserDefaults::standard().removeObject("didReadInstructions");
    PlatformViewController platforms;
    EXPECT_FALSE(platforms.openTutorialWindow("platformWindowController"));
    EXPECT_FALSE(platform::UserDefaults::standard().contains("didReadInstructions"));

    const std::vector<std::tuple<bool (PlatformViewController::*)(), int, const char*>> rows = {
        {&PlatformViewController::didClickZoomTutorial, 4, "guide-window-zoom"},
        {&PlatformViewController::didClickTeamsTutorial, 4, "guide-window-teams"},
        {&PlatformViewController::didClickGmeetTutorial, 5, "guide-window-google-meet"},
    };
    QPointer<QWidget> background;
    for (const auto& [open, steps, screenshot] : rows) {
        ASSERT_TRUE((platforms.*open)());
        TutorialWindowController* guide = platforms.openWindows().back().get();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(guide->window(), test::scaledTimeout(5000)));
        // The one shared background picture lies under the newest guide, over the whole of its view, and
        // has left the guide before it.
        QWidget* guideView = guide->window()->centralWidget();
        ASSERT_TRUE(guideView);
        QWidget* shared = globalBackgroundImageView();
        EXPECT_EQ(shared->parentWidget(), guideView);
        EXPECT_EQ(shared->geometry(), guideView->rect());
        EXPECT_TRUE(shared->isVisible());
        EXPECT_EQ(guideView->children().indexOf(shared), 0) << "the picture lies under the steps";
        if (background) {
            EXPECT_EQ(background.data(), shared) << "one view, moved";
            for (const auto& earlier : platforms.openWindows())
                if (earlier.get() != guide) {
                    EXPECT_FALSE(earlier->window()->findChild<QWidget*>("globalBackgroundImageView"));
                }
        }
        background = shared;
        EXPECT_EQ(bool(guide->restartWarningBackground()), steps == 5) << "only Google Meet warns";
        EXPECT_EQ(guide->stepLabels().size(), steps);
        ASSERT_EQ(guide->stepVideos().size(), steps);
        for (LoopedVideoPlayerView* video : guide->stepVideos()) {
            ASSERT_TRUE(video->queuePlayer());
            EXPECT_TRUE(
                waitFor([&] { return video->queuePlayer()->playbackState() == QMediaPlayer::PlayingState; }));
        }
        QMediaPlayer* firstPlayer = guide->stepVideos().front()->queuePlayer();
        EXPECT_TRUE(waitFor([&] { return firstPlayer->position() > 300; }))
            << "position " << firstPlayer->position() << " status " << int(firstPlayer->mediaStatus())
            << " state " << int(firstPlayer->playbackState()) << " error "
            << firstPlayer->errorString().toStdString();
        // Nothing cut and nothing to scroll sideways: the title wraps whole, the steps fit the width.
        auto* scroll = guide->window()->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
        auto* title = guide->window()->findChild<QLabel*>("titleLabel");
        ASSERT_TRUE(title);
        EXPECT_GE(title->height(), title->heightForWidth(title->width()));
        // Each card, scrolled into view, shows its clip in the window's own picture: many colours where an
        // empty card has the one of the window's ground.
        for (int step = steps - 1; step >= 0; --step) {
            SCOPED_TRACE(step + 1);
            LoopedVideoPlayerView* video = guide->stepVideos()[step];
            scroll->ensureWidgetVisible(video, 0, 0);
            int colours = 0;
            EXPECT_TRUE(waitFor([&] {
                colours = cardColours(guide->window(), video);
                return colours >= 24;
            })) << colours
                << " colours; player state " << video->queuePlayer()->playbackState() << " status "
                << video->queuePlayer()->mediaStatus() << " position " << video->queuePlayer()->position()
                << " error " << video->queuePlayer()->errorString().toStdString();
        }
        scroll->verticalScrollBar()->setValue(0);
        EXPECT_TRUE(waitFor([&] { return cardColours(guide->window(), guide->stepVideos().front()) >= 24; }));
        EXPECT_TRUE(test::saveSetupScreenshot(guide->window()->grab().toImage(), screenshot));
    }
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey("didReadInstructions"));

    // Google Meet's restart warning is a box of its own under the fourth step: its text upper-cased on
    // LemonYellow with curved corners, not part of the step's text.
    TutorialWindowController* meet = platforms.openWindows()[2].get();
    QWidget* box = meet->restartWarningBackground();
    ASSERT_TRUE(box && meet->restartWarningText());
    EXPECT_EQ(meet->restartWarningText()->text(),
              "IF IT DOES NOT SHOW UP AS AN OPTION ON THE LIST, SIMPLY RESTART YOUR BROWSER.");
    EXPECT_EQ(meet->restartWarningText()->parentWidget(), box);
    EXPECT_EQ(meet->stepLabels()[3]->text(), QString::fromUtf8("4. Click \u2018Camera\u2019 and then select "
                                                               "\u2018VELMORA CAMERA\u2019"));
    for (QLabel* label : meet->stepLabels())
        EXPECT_FALSE(label->text().contains("RESTART", Qt::CaseInsensitive)) << label->text().toStdString();
    // Nothing cut: every step's text and the warning wrap whole.
    for (QLabel* label : meet->stepLabels() + QList<QLabel*>{meet->restartWarningText()})
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    EXPECT_EQ(box->parentWidget(), meet->stepLabels()[3]->parentWidget()) << "beside the fourth step";
    auto* scroll = meet->window()->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    scroll->ensureWidgetVisible(box, 0, 40);
    ASSERT_TRUE(waitFor([&] { return box->visibleRegion().boundingRect() == box->rect(); }));
    const QImage face = box->grab().toImage();
    const qreal ratio = face.devicePixelRatio();
    EXPECT_EQ(QColor(face.pixel(int(4 * ratio), face.height() / 2)), QColor(0xF2, 0xF5, 0x4E));
    EXPECT_NE(QColor(face.pixel(0, 0)), QColor(0xF2, 0xF5, 0x4E)) << "the corners are curved";
    EXPECT_TRUE(
        test::saveSetupScreenshot(meet->window()->grab().toImage(), "guide-window-google-meet-restart"));
}

} // namespace
