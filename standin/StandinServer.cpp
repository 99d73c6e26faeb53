#include "standin/StandinServer.h"

#include "standin/PictureMaker.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <utility>

namespace velmora::standin {

namespace {
// An array stays an array; anything else is taken as an object, so a plain string, number or null
// comes out as {}.
QByteArray compact(const QJsonValue& v) {
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}

HttpResponse ok() {
    return HttpResponse::json(200, R"({"ok":true})");
}

HttpResponse badRequest(const QString& why) {
    return HttpResponse::json(400, compact(QJsonObject{{QStringLiteral("error"), why}}));
}

HttpResponse resource(const QString& path, const QByteArray& type) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return HttpResponse::text(404, "not found");
    return HttpResponse::text(200, file.readAll(), type);
}

// HexRgb leaves out the alpha channel: QColor(128, 128, 128) becomes "#808080".
QString hexColour(const QColor& c) {
    return c.name(QColor::HexRgb);
}
} // namespace

StandinServer::StandinServer(QObject* parent) : QObject(parent) {}

StandinServer::~StandinServer() = default;

bool StandinServer::start(quint16 httpPort, quint16 signalingPort, QString* error) {
    http_ = std::make_unique<HttpServer>(
        [this](const HttpRequest& request, std::shared_ptr<HttpExchange> exchange) {
            handle(request, exchange);
        });
    if (!http_->listen(httpPort)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(httpPort);
        return false;
    }
    relay_ = std::make_unique<SignalingRelay>();
    relay_->setFaults(&faults_);
    if (!relay_->listen(signalingPort)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1 for signaling").arg(signalingPort);
        return false;
    }
    // The ports are read back from the listeners, since a requested port of 0 leaves the choice to
    // the system. This has to precede the catalogue, which is handed the finished base address
    // when it is built.
    config_.setPorts(http_->port(), relay_->port());
    catalogue_ = std::make_unique<Catalogue>(config_.httpBase());
    google_ = std::make_unique<GoogleProvider>(config_);
    apple_ = std::make_unique<AppleProvider>(config_);
    api_ = std::make_unique<RestApi>(config_, *catalogue_, *google_, *apple_);
    // Without a state folder nothing is loaded or written, and users and tokens last only as long
    // as the process.
    if (!stateFolder_.isEmpty()) {
        state_ = std::make_unique<StateFile>(stateFolder_);
        // A folder that cannot be prepared stops the start, whereas a state that cannot be
        // restored is only reported below and the run begins without it.
        if (!state_->prepare(error))
            return false;
        if (const auto kept = state_->load()) {
            QString why;
            if (!api_->restore(*kept, &why))
                std::fprintf(stderr,
                             "velmora-standin: the state file %s is damaged (%s); starting without it\n",
                             qPrintable(state_->path()), qPrintable(why));
        }
        // Registered after restore(), so that taking over the old state cannot trigger a write of
        // it. Each later change saves the complete state; a failed save is reported on stderr and
        // the request that caused it still gets its answer.
        api_->setOnChange([this] {
            QString why;
            if (!state_->save(api_->state(), &why))
                std::fprintf(stderr, "velmora-standin: cannot write the state file %s: %s\n",
                             qPrintable(state_->path()), qPrintable(why));
        });
    }
    analytics_ = std::make_unique<AnalyticsSink>(config_);
    return true;
}

void StandinServer::logRequest(const HttpRequest& request) {
    QJsonObject headers;
    // A JSON object holds one value per key, so repeated headers are joined: two Accept headers
    // with "a" and "b" are logged as "a, b".
    for (const auto& [name, value] : request.headers) {
        const QString key = QString::fromLatin1(name);
        const QString existing = headers.value(key).toString();
        headers.insert(key, existing.isEmpty() ? QString::fromUtf8(value)
                                               : existing + QStringLiteral(", ") + QString::fromUtf8(value));
    }
    // The body is logged as UTF-8 text, so bytes that are not valid UTF-8 show up as replacement
    // characters.
    requests_.append(QJsonObject{{QStringLiteral("method"), QString::fromLatin1(request.method)},
                                 {QStringLiteral("path"), request.path},
                                 {QStringLiteral("query"), request.rawQuery},
                                 {QStringLiteral("headers"), headers},
                                 {QStringLiteral("body"), QString::fromUtf8(request.body)}});
}

void StandinServer::handle(const HttpRequest& request, const std::shared_ptr<HttpExchange>& exchange) {
    static const QString controlPrefix = QStringLiteral("/__standin/");
    // Control requests leave before the log and the fault book: they do not appear among the
    // recorded requests, and no fault can block the request that would lift it.
    if (request.path.startsWith(controlPrefix)) {
        exchange->respond(control(request.path.mid(controlPrefix.size()), request));
        return;
    }
    logRequest(request);
    // Only the path is passed, so the query string plays no part in choosing a fault.
    const std::optional<Fault> fault = faults_.take(request.path);
    if (!fault) {
        exchange->respond(route(request));
        return;
    }
    // Tested before the delay, so a fault with both waits for the release alone. The stored shared
    // pointer keeps the exchange open until it is released or dropped by a reset.
    if (fault->hold) {
        held_.append(Held{request, exchange, *fault});
        return;
    }
    // The lambda copies the request, the exchange and the fault because the references end with
    // this call. With this as the context object, the timer does not fire once the server is gone.
    if (fault->delayMs > 0)
        QTimer::singleShot(fault->delayMs, this, [this, request, exchange, fault = *fault] {
            answerFault(request, exchange, fault);
        });
    else
        answerFault(request, exchange, *fault);
}

void StandinServer::answerFault(const HttpRequest& request, const std::shared_ptr<HttpExchange>& exchange,
                                const Fault& fault) {
    // Drop wins over a status, and a status over the normal answer. A fault that only delays or
    // holds reaches the last branch, where route() runs now and so answers from the state at this
    // moment, not from that at arrival.
    if (fault.drop)
        exchange->drop();
    else if (fault.status)
        exchange->respond(HttpResponse::json(
            *fault.status, fault.body.value_or(*fault.status == 401 ? R"({"detail":"Invalid token."})"
                                                                    : R"({"detail":"Scripted failure."})")));
    else
        exchange->respond(route(request));
}

HttpResponse StandinServer::route(const HttpRequest& request) {
    const QString& path = request.path;
    // Gives the path without its prefix: "/camera/camera.js" becomes "camera.js". The prefix
    // passed has to be the one just tested, as only its length is used.
    auto below = [&](const char* prefix) { return path.mid(qsizetype(qstrlen(prefix))); };
    if (path.startsWith(QLatin1String("/v2/")))
        return api_->handle(below("/v2/"), request);
    if (path.startsWith(QLatin1String("/camera/")))
        return page(below("/camera/"));
    if (path.startsWith(QLatin1String("/media/")))
        return media(below("/media/"));
    if (path.startsWith(QLatin1String("/google/")))
        return google_->handle(below("/google/"), request);
    if (path.startsWith(QLatin1String("/apple/")))
        return apple_->handle(below("/apple/"), request);
    if (path == QLatin1String("/2/httpapi"))
        return analytics_->handle(request);
    // The rest of the path is shown on the page, escaped so that a character such as < appears as
    // text and not as markup.
    if (path.startsWith(QLatin1String("/links/")))
        return HttpResponse::text(200,
                                  "<!doctype html><title>VELMORA</title><p>" +
                                      below("/links/").toHtmlEscaped().toUtf8() + "</p>",
                                  "text/html; charset=utf-8");
    if (path == QLatin1String("/"))
        return HttpResponse::redirect("/camera/");
    return HttpResponse::text(404, "not found");
}

HttpResponse StandinServer::page(const QString& endpoint) const {
    if (endpoint.isEmpty() || endpoint == QLatin1String("index.html"))
        return resource(QStringLiteral(":/standin/page/index.html"), "text/html; charset=utf-8");
    if (endpoint == QLatin1String("camera.js")) {
        HttpResponse script =
            resource(QStringLiteral(":/standin/page/camera.js"), "text/javascript; charset=utf-8");
        // Only a script that was found is marked, for 3600 seconds or one hour, so a 404 is never
        // sent with that header.
        if (cacheablePageScript_ && script.status == 200)
            script.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600")));
        return script;
    }
    if (endpoint == QLatin1String("config.json")) {
        // Built on each request from the catalogue and the configuration, so the page learns the
        // signaling port of this run instead of having one built in.
        QJsonArray lenses;
        for (const Lens& lens : Catalogue::lenses())
            lenses.append(QJsonObject{{QStringLiteral("id"), lens.id},
                                      {QStringLiteral("name"), lens.name},
                                      {QStringLiteral("colour"), hexColour(lens.colour)},
                                      {QStringLiteral("description"), catalogue_->lensDescription(lens)}});
        return HttpResponse::json(
            200, compact(QJsonObject{{QStringLiteral("signaling"), config_.signalingAddress()},
                                     {QStringLiteral("iceServers"), QJsonArray()},
                                     {QStringLiteral("lenses"), lenses}}));
    }
    return HttpResponse::text(404, "not found");
}

HttpResponse StandinServer::media(const QString& path) const {
    // "products/12/look-12_300x200.png" gives 12, 300, 200 and png. The back reference demands the
    // same number in both places, so look-13 under products/12 does not match; the size may be
    // left out.
    static const QRegularExpression product(
        QStringLiteral("^products/(\\d+)/look-\\1(?:_(\\d+)x(\\d+))?\\.(\\w+)$"));
    static const QRegularExpression avatar(QStringLiteral("^avatars/(\\d+)\\.(\\w+)$"));
    static const QRegularExpression lensPicture(QStringLiteral("^lenses/([\\w-]+)/[\\w-]+\\.(png|jpg)$"));
    // PictureMaker's result decides whether a format is served: the first two patterns let any
    // extension through, and empty bytes become a 404.
    auto picture = [](const QByteArray& bytes, const QString& format) {
        return bytes.isEmpty() ? HttpResponse::text(404, "not found")
                               : HttpResponse::text(200, bytes, PictureMaker::mimeType(format));
    };
    if (const auto m = product.match(path); m.hasMatch()) {
        const CatalogueItem* item = catalogue_->item(m.captured(1).toInt());
        if (!item)
            return HttpResponse::text(404, "not found");
        // A missing size means 1000 by 1000. toInt() returns 0 for a number too large for an int,
        // so such a size is refused by the range check just as 0 is.
        const int w = m.captured(2).isEmpty() ? 1000 : m.captured(2).toInt();
        const int h = m.captured(3).isEmpty() ? 1000 : m.captured(3).toInt();
        if (w < 1 || h < 1 || w > 4000 || h > 4000)
            return HttpResponse::text(400, "size out of range");
        const auto lens = Catalogue::lens(item->lensId);
        // An item whose lens is not in the list is still drawn, in mid grey.
        return picture(PictureMaker::look(lens ? lens->colour : QColor(128, 128, 128), w, h, m.captured(4)),
                       m.captured(4));
    }
    if (const auto m = avatar.match(path); m.hasMatch()) {
        const auto& lenses = Catalogue::lenses();
        return picture(
            PictureMaker::avatar(lenses[m.captured(1).toInt() % lenses.size()].colour, 256, m.captured(2)),
            m.captured(2));
    }
    if (const auto m = lensPicture.match(path); m.hasMatch()) {
        // Only the folder name selects the lens; the file name after it needs the right form but
        // is not compared with anything.
        const auto lens = Catalogue::lens(m.captured(1));
        return lens ? picture(PictureMaker::look(lens->colour, 256, 256, m.captured(2)), m.captured(2))
                    : HttpResponse::text(404, "not found");
    }
    // Every path below contents/ gets the same 256 bytes, with no check that the content is known.
    if (path.startsWith(QLatin1String("contents/")))
        return HttpResponse::text(200, QByteArray(256, '\x5a'), "application/octet-stream");
    return HttpResponse::text(404, "not found");
}

HttpResponse StandinServer::control(const QString& endpoint, const HttpRequest& request) {
    const QByteArray& method = request.method;
    // Parsed for every endpoint. An empty or malformed body gives a null document, whose object()
    // is empty; "settings" then changes nothing, while "faults" refuses it.
    const QJsonDocument body = QJsonDocument::fromJson(request.body);
    if (endpoint == QLatin1String("requests") && method == "GET")
        return HttpResponse::json(200, compact(requests_));
    if (endpoint == QLatin1String("analytics") && method == "GET")
        return HttpResponse::json(200, compact(analytics_->events()));
    if (endpoint == QLatin1String("signaling") && method == "GET")
        return HttpResponse::json(200, compact(relay_->log()));
    if (endpoint == QLatin1String("addresses") && method == "GET")
        return HttpResponse::json(200, compact(config_.addresses()));
    if (endpoint == QLatin1String("config.ini") && method == "GET")
        return HttpResponse::text(200, config_.iniText());
    if (endpoint == QLatin1String("config") && method == "GET") {
        QJsonObject settings;
        for (const auto& [key, value] : config_.settings())
            settings.insert(key, value);
        return HttpResponse::json(200, compact(settings));
    }
    if (endpoint == QLatin1String("faults") && method == "POST") {
        // A single object is wrapped into a list of one, so that both forms share the loop below.
        QJsonArray records = body.isArray() ? body.array() : QJsonArray{body.object()};
        if (!body.isArray() && !body.isObject())
            return badRequest(QStringLiteral("send a fault object or a list of them"));
        // Records take effect one at a time: when the third of four is refused, the first two stay
        // in force and the fourth is not looked at.
        for (const QJsonValue& r : records) {
            QString why;
            if (!faults_.add(r.toObject(), &why))
                return badRequest(why);
        }
        return ok();
    }
    if (endpoint == QLatin1String("release") && method == "POST") {
        const QString path = body.object().value(QStringLiteral("path")).toString();
        // The fault goes first, so that requests arriving after the release are not held by it
        // again.
        faults_.remove(path);
        QList<Held> released;
        // takeAt() moves the following entries down, so the index advances only when nothing was
        // taken out. Released requests keep their order of arrival.
        for (qsizetype i = 0; i < held_.size();) {
            // Compared with the path written in the fault, not with the path of the held request.
            if (held_[i].fault.path == path)
                released.append(held_.takeAt(i));
            else
                ++i;
        }
        // After this answer: the client may be the one that asked for the release.
        QTimer::singleShot(0, this, [this, released] {
            // Release ends the waiting only: a drop or status in the same fault still decides the
            // answer, and its delay is not applied.
            for (const Held& h : released)
                answerFault(h.request, h.exchange, h.fault);
        });
        return ok();
    }
    if (endpoint == QLatin1String("expire-tokens") && method == "POST") {
        api_->expireIssuedTokens();
        return ok();
    }
    if (endpoint == QLatin1String("settings") && method == "POST") {
        // Only the keys present are changed, so one setting can be sent without disturbing the
        // others.
        const QJsonObject s = body.object();
        if (s.contains(QStringLiteral("macosVersion")))
            api_->setMacVersion(s.value(QStringLiteral("macosVersion")).toString());
        // A value that is not a whole number falls back to 36000 seconds, the lifetime RestApi
        // starts with.
        if (s.contains(QStringLiteral("accessTokenLifetime")))
            api_->setAccessTokenLifetime(s.value(QStringLiteral("accessTokenLifetime")).toInt(36000));
        if (s.contains(QStringLiteral("rotateRefreshTokens")))
            api_->setRotateRefreshTokens(s.value(QStringLiteral("rotateRefreshTokens")).toBool());
        if (s.contains(QStringLiteral("cacheablePageScript")))
            cacheablePageScript_ = s.value(QStringLiteral("cacheablePageScript")).toBool();
        return ok();
    }
    if (endpoint == QLatin1String("reset") && method == "POST") {
        faults_.clear();
        // std::exchange() empties held_ before the first drop, so the loop runs over a list of its
        // own. Dropping ends these exchanges, which no later release could find any more.
        for (const Held& h : std::exchange(held_, {}))
            h.exchange->drop();
        requests_ = {};
        analytics_->reset();
        relay_->reset();
        api_->reset();
        google_->reset();
        apple_->reset();
        // The configuration is left alone: addresses and credentials already handed to a client
        // remain those of the run after a reset.
        cacheablePageScript_ = false;
        return ok();
    }
    // A known endpoint called with the wrong method ends here too, so a GET of "reset" gets a 404
    // and resets nothing.
    return HttpResponse::text(404, "unknown control request");
}

} // namespace velmora::standin
