/*
 * Lets a test talk to a web page in both directions. A script injected into the page offers the
 * webkit message handlers and passes each message over a QWebChannel to post(), which appends it
 * to a list; messages sent before the channel is up wait in a queue in the page and follow in
 * order. The other way, evaluate() runs script in the page and waits for the value. The bridge has
 * to exist before the page is loaded.
 */
#include "tests/standin/page/PageBridge.h"

#include "tests/support/Wait.h"

#include <QColor>
#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <memory>
#include <optional>

namespace velmora::test {

PageBridge::PageBridge(QWebEnginePage* page) : QObject(page), page_(page), channel_(new QWebChannel(this)) {
    channel_->registerObject(QStringLiteral("bridge"), this);
    page_->setWebChannel(channel_);
    QFile api(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    api.open(QIODevice::ReadOnly);
    const QString shim = QStringLiteral(R"(
(function () {
  var queue = [], bridge = null, handlers = {};
  ['getAllLensesHandler', 'getLensInfoHandler', 'debugSwiftHandler', 'didRemoveLensHandler',
   'didChangeToMacbookCamera', 'didGetRecordedVideoUrl'].forEach(function (name) {
    handlers[name] = { postMessage: function (body) {
      if (bridge) bridge.post(name, body); else queue.push([name, body]);
    } };
  });
  window.webkit = { messageHandlers: handlers };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge;
    queue.forEach(function (m) { bridge.post(m[0], m[1]); });
    queue = [];
  });
})();
)");
    QWebEngineScript script;
    script.setName(QStringLiteral("webkit-message-handlers"));
    // At document creation the handlers are in place before the page's own scripts run, and in the
    // main world those scripts can see them.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    // The library comes first because the shim uses QWebChannel as soon as it runs.
    script.setSourceCode(QString::fromUtf8(api.readAll()) + shim);
    page_->scripts().insert(script);
}

void PageBridge::post(const QString& name, const QVariant& body) {
    messages_.append({name, body});
}

QList<PageBridge::Message> PageBridge::messagesNamed(const QString& name) const {
    QList<Message> out;
    for (const Message& m : messages_)
        if (m.name == name)
            out.append(m);
    return out;
}

bool PageBridge::waitForMessages(const QString& name, int count, int timeoutMs) const {
    return waitFor([&] { return messagesNamed(name).size() >= count; }, timeoutMs);
}

QVariant PageBridge::evaluate(const QString& script, int timeoutMs) const {
    auto result = std::make_shared<std::optional<QVariant>>();
    // The result is shared with the callback, which may arrive after the wait has timed out and
    // this function has returned. A timeout gives an invalid QVariant.
    page_->runJavaScript(script, [result](const QVariant& v) { *result = v; });
    waitFor([&] { return result->has_value(); }, timeoutMs);
    return result->value_or(QVariant());
}

QColor PageBridge::centrePixel() const {
    const QVariantList rgb =
        evaluate(QStringLiteral("Array.from(document.getElementById('stage').getContext('2d')"
                                ".getImageData(640, 360, 1, 1).data)"))
            .toList();
    // getImageData returns red, green, blue and alpha; alpha is left out. A failed evaluation
    // gives an empty list and so an invalid colour.
    return rgb.size() == 4 ? QColor(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt()) : QColor();
}

// The limit is inclusive: with a tolerance of 2, 200 matches 202 but not 203. An invalid colour
// matches nothing.
bool near(const QColor& a, const QColor& b, int tolerance) {
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace velmora::test
