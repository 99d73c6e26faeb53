/*
 * Builds a script with a fresh secret and the handler names in it, has the page run it at document
 * creation, and takes its posts back through a QWebChannel. A page's postMessage becomes a call of
 * post() on this object, which checks the secret and the name and emits messageReceived.
 */
#include "platform/webengine/ScriptMessageBridge.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace velmora::platform {

// The secret is joined from two random UUIDs and is set before the body runs, since script()
// writes it and the names into the source.
ScriptMessageBridge::ScriptMessageBridge(QWebEnginePage* page, QStringList handlerNames, QObject* parent)
    : QObject(parent), page_(page), names_(std::move(handlerNames)),
      secret_(QUuid::createUuid().toString(QUuid::WithoutBraces) +
              QUuid::createUuid().toString(QUuid::Id128)),
      channel_(new QWebChannel(this)) {
    // The injected script looks this object up as channel.objects.velmoraBridge, so the two names
    // must change together.
    channel_->registerObject(QStringLiteral("velmoraBridge"), this);
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);

    QWebEngineScript s;
    s.setName(QStringLiteral("velmora-message-handlers"));
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(QWebEngineScript::MainWorld);
    s.setRunsOnSubFrames(false);
    s.setSourceCode(script());
    page_->scripts().insert(s);
}

// The three-argument arg() fills all places in one pass, so a percent sign and digit inside the
// library's text is not taken for a place.
QString ScriptMessageBridge::script() const {
    QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString channelJs;
    if (f.open(QIODevice::ReadOnly))
        channelJs = QString::fromUtf8(f.readAll());
    const QString names =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names_)).toJson(QJsonDocument::Compact));
    // A QJsonDocument holds an array or an object, not a bare string; the secret is therefore
    // wrapped in an array of one, and the script reads element 0.
    const QString secret =
        QString::fromUtf8(QJsonDocument(QJsonArray{secret_}).toJson(QJsonDocument::Compact));
    // qwebchannel.js defines QWebChannel at top level; keep it inside our function so the page sees only
    // window.webkit.
    return QStringLiteral(R"JS((function() {
  if (window.webkit && window.webkit.messageHandlers) return;
  var transport = window.qt && window.qt.webChannelTransport;
  if (!transport) return;
  %1
  var secret = %2[0];
  var names = %3;
  var bridge = null;
  var queue = [];
  function send(name, body) {
    if (body === undefined) body = null;
    if (bridge) bridge.post(secret, name, body); else queue.push([name, body]);
  }
  var handlers = {};
  names.forEach(function(n) {
    handlers[n] = Object.freeze({ postMessage: function(body) { send(n, body); } });
  });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze(handlers) }),
    writable: false, configurable: false, enumerable: false });
  new QWebChannel(transport, function(channel) {
    bridge = channel.objects.velmoraBridge;
    var pending = queue; queue = [];
    pending.forEach(function(m) { bridge.post(secret, m[0], m[1]); });
  });
})();)JS")
        .arg(channelJs, secret, names);
}

// A wrong secret or an unregistered name is dropped without a reply to the page.
void ScriptMessageBridge::post(const QString& secret, const QString& name, const QVariant& body) {
    if (secret != secret_ || !names_.contains(name))
        return;
    emit messageReceived(name, body);
}

} // namespace velmora::platform
