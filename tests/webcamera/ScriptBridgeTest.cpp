#include "platform/webengine/ScriptMessageBridge.h"
#include "tests/support/Wait.h"

#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(WebCameraScriptBridge, PostsQueueUntilTheChannelIsUpAndNeedTheMainFramesSecret) {
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    ScriptMessageBridge bridge(&page, {"first", "second"});
    QSignalSpy received(&bridge, &ScriptMessageBridge::messageReceived);
    // The page posts at once, before the channel can have answered; an object body stays an object.
    page.setHtml("<script>window.webkit.messageHandlers.first.postMessage('early');"
                 "window.webkit.messageHandlers.second.postMessage({ a: 1 });"
                 "window.handlerNames = Object.keys(window.webkit.messageHandlers).join(',');</script>",
                 QUrl("http://127.0.0.1:1/"));
    ASSERT_TRUE(velmora::test::waitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0][0].toString(), "first");
    EXPECT_EQ(received[0][1].toString(), "early");
    EXPECT_EQ(received[1][0].toString(), "second");
    EXPECT_EQ(received[1][1].toMap().value("a").toInt(), 1);

    std::optional<QVariant> names;
    page.runJavaScript("window.handlerNames + '|' + typeof QWebChannel",
                       [&](const QVariant& v) { names = v; });
    ASSERT_TRUE(velmora::test::waitFor([&] { return names.has_value(); }));
    EXPECT_EQ(names->toString(), "first,second|undefined");

    // Whoever reaches the channel without the secret, or with another name, is not heard.
    bridge.post("guess", "first", "x");
    bridge.post(QString(), "first", "x");
    EXPECT_EQ(received.size(), 2);
}

} // namespace
} // namespace velmora::platform
