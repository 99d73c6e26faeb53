/*
 * Runs velmora-standin as a child process and talks to it over HTTP. Construction launches it,
 * parses the address line it prints, then uses the control address from that line to fetch the
 * settings, so these steps can't change order. The later calls build a URL from those addresses
 * and go through request(), which turns the network answer into a Reply. Problems are recorded as
 * test failures, not thrown, so a test goes on with empty values unless it checks started().
 */
#include "tests/support/StandinFixture.h"

#include "tests/support/EndWithTest.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <gtest/gtest.h>

namespace velmora::test {

namespace {
constexpr int startTimeoutMs = 30000;
}

StandinFixture::StandinFixture() {
    // Standard error goes straight to the test's own, so errorOutput() has nothing to give here;
    // standard output stays readable for the address line.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    start({});
}

StandinFixture::StandinFixture(const QStringList& arguments) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    start(arguments);
}

void StandinFixture::start(const QStringList& arguments) {
    endWithTest(process_);
    process_.start(QStringLiteral(VELMORA_BINARY_DIR "/bin/velmora-standin"), arguments);
    if (!process_.waitForStarted(scaledTimeout(startTimeoutMs))) {
        ADD_FAILURE() << "velmora-standin did not start: " << process_.errorString().toStdString();
        return;
    }
    // The first line on standard output is the JSON object of addresses.
    while (!process_.canReadLine()) {
        // Output may arrive in pieces, so this waits until a whole line is buffered. The timeout
        // applies to each wait, not to the loop as a whole.
        if (!process_.waitForReadyRead(scaledTimeout(startTimeoutMs))) {
            ADD_FAILURE() << "velmora-standin printed no address line";
            return;
        }
    }
    // Text that is no JSON object gives an empty object, which is also what started() takes as not
    // started.
    addresses_ = QJsonDocument::fromJson(process_.readLine()).object();
    if (addresses_.isEmpty()) {
        ADD_FAILURE() << "velmora-standin printed no JSON address line";
        return;
    }
    settings_ = controlGet(QStringLiteral("config")).object();
}

// A program that ignores SIGTERM past the timeout is killed and waited for, so the QProcess member
// is not destroyed while its child runs. After an earlier successful stop() nothing is left to do.
StandinFixture::~StandinFixture() {
    if (!stop()) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

bool StandinFixture::stop() {
    if (process_.state() == QProcess::NotRunning)
        return true;
    process_.terminate();
    return process_.waitForFinished(scaledTimeout(10000));
}

// A missing key, or a value that is not a JSON string, gives an empty string.
QString StandinFixture::setting(const QString& key) const {
    return settings_.value(key).toString();
}

QString StandinFixture::guestAccessToken(int environment) const {
    return setting(QStringLiteral("api/guestAccessToken.%1").arg(environment));
}

QString StandinFixture::writeConfig() const {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    const QString path = base + QStringLiteral("/VELMORA/velmora.conf");
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The stand-in's own file text, the same that --write-config writes.
    const Reply ini = get(QUrl(control() + QStringLiteral("config.ini")));
    EXPECT_EQ(ini.status, 200);
    // QSaveFile writes to a temporary file and renames it on commit(), so a reader never meets
    // half a configuration. The path is returned even when writing failed; the recorded failure
    // tells the difference.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(ini.body) < 0 || !file.commit())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

// Header names are compared without regard to case, and the first match wins; an absent header
// gives an empty array.
QByteArray StandinFixture::Reply::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

StandinFixture::Reply StandinFixture::request(const QByteArray& method, const QUrl& url,
                                              const QByteArray& body,
                                              const QList<QPair<QByteArray, QByteArray>>& headers) const {
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Shorter than the 90000 passed to waitFor below, so that a stalled transfer can be ended by
    // Qt and come back as a finished reply with an error.
    req.setTransferTimeout(60000);
    for (const auto& [name, value] : headers)
        req.setRawHeader(name, value);
    // A body without a declared type is sent as JSON; a Content-Type from the caller is kept.
    if (!body.isEmpty() && !req.hasRawHeader("Content-Type"))
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // A manager per request: every request gets a connection of its own, so that a connection the
    // stand-in broke on purpose never carries the next request.
    QNetworkAccessManager network;
    QNetworkReply* reply = network.sendCustomRequest(req, method, body);
    const bool finished = waitFor([reply] { return reply->isFinished(); }, 90000);
    Reply out;
    if (finished) {
        // A broken connection counts as no answer, even when a status line had arrived.
        const int error = reply->error();
        // Qt numbers connection errors below 100 and HTTP error answers above 200. A 404 arrives
        // as error 203 and keeps its status 404, while a connection closed by the server is error
        // 2 and gives status 0.
        const bool transportFailed = (error >= 1 && error < 100) || error == QNetworkReply::ProtocolFailure;
        out.status = transportFailed ? 0 : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        out.headers = reply->rawHeaderPairs();
    } else {
        ADD_FAILURE() << "no answer from " << url.toString().toStdString();
        reply->abort();
    }
    // The manager is the reply's parent; deleting the reply first takes it off the manager's
    // children before the manager itself is destroyed.
    delete reply;
    return out;
}

StandinFixture::Reply StandinFixture::apiGet(const QString& pathAndQuery, const QString& token) const {
    return get(QUrl(api() + pathAndQuery), {{"Content-Type", "application/json"},
                                            {"XAuthorization", "Bearer " + token.toUtf8()},
                                            {"Accept", "application/json"},
                                            {"Velmora-DeviceCamera", "true"}});
}

// A status other than 200 is recorded as a failure but the body is still parsed. If it is not JSON
// the document is null, and callers that take array() or object() get an empty one.
QJsonDocument StandinFixture::controlGet(const QString& endpoint) const {
    const Reply reply = get(QUrl(control() + endpoint));
    EXPECT_EQ(reply.status, 200) << "control " << endpoint.toStdString();
    return reply.json();
}

void StandinFixture::controlPost(const QString& endpoint, const QJsonDocument& body) const {
    // A null document would serialize to nothing, so callers passing {} send an empty JSON object
    // instead. The body is then never empty, which makes request() add the JSON content type.
    const Reply reply = post(QUrl(control() + endpoint),
                             body.isNull() ? QByteArray("{}") : body.toJson(QJsonDocument::Compact));
    EXPECT_EQ(reply.status, 200) << "control " << endpoint.toStdString() << ": " << reply.body.toStdString();
}

void StandinFixture::scriptFault(const QJsonObject& fault) const {
    controlPost(QStringLiteral("faults"), QJsonDocument(fault));
}

// Shorthand for a fault with a fixed status: status 503 with the default count posts the path,
// "status": 503 and "count": 1.
void StandinFixture::failNext(const QString& path, int status, int count) const {
    scriptFault({{QStringLiteral("path"), path},
                 {QStringLiteral("status"), status},
                 {QStringLiteral("count"), count}});
}

QJsonArray StandinFixture::requests() const {
    return controlGet(QStringLiteral("requests")).array();
}

// Fetches the whole log on each call and filters it here, keeping its order. The path must match
// exactly; a prefix is not enough.
QJsonArray StandinFixture::requestsTo(const QString& path) const {
    QJsonArray out;
    for (const QJsonValue& r : requests())
        if (r.toObject().value(QStringLiteral("path")).toString() == path)
            out.append(r);
    return out;
}

QJsonArray StandinFixture::analyticsEvents() const {
    return controlGet(QStringLiteral("analytics")).array();
}

QJsonArray StandinFixture::signalingLog() const {
    return controlGet(QStringLiteral("signaling")).array();
}

// A hold is posted to the same endpoint as the other faults, with a flag in place of a status;
// release() uses an endpoint of its own and must name the same path.
void StandinFixture::hold(const QString& path, int count) const {
    scriptFault({{"path", path}, {"hold", true}, {"count", count}});
}

void StandinFixture::release(const QString& path) const {
    controlPost(QStringLiteral("release"), QJsonDocument(QJsonObject{{"path", path}}));
}

void StandinFixture::expireIssuedTokens() const {
    controlPost(QStringLiteral("expire-tokens"), {});
}

// Goes to the API, not the control address, with the credentials from the settings read at start.
// The raw body is returned so that the caller gets the answer as the server wrote it.
QByteArray StandinFixture::issueTokenPair(int environment) const {
    const QString env = QString::number(environment);
    const QJsonObject body{{"client_id", setting("api/clientId." + env)},
                           {"client_secret", setting("api/clientSecret." + env)},
                           {"grant_type", "refresh_token"},
                           {"refresh_token", setting("api/guestRefreshToken." + env)}};
    const Reply reply = post(QUrl(api() + QStringLiteral("auth/token/")), QJsonDocument(body).toJson(),
                             {{"Content-Type", "application/json"}});
    EXPECT_EQ(reply.status, 200) << reply.body.constData();
    return reply.status == 200 ? reply.body : QByteArray();
}

// The copy in settings_ is not fetched again, so setting() keeps giving the values read at start;
// the same holds after reset().
void StandinFixture::changeSettings(const QJsonObject& settings) const {
    controlPost(QStringLiteral("settings"), QJsonDocument(settings));
}

void StandinFixture::reset() const {
    controlPost(QStringLiteral("reset"), {});
}

} // namespace velmora::test
