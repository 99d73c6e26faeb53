#pragma once

#include "standin/AnalyticsSink.h"
#include "standin/AppleProvider.h"
#include "standin/Catalogue.h"
#include "standin/FaultBook.h"
#include "standin/GoogleProvider.h"
#include "standin/HttpServer.h"
#include "standin/RestApi.h"
#include "standin/SignalingRelay.h"
#include "standin/StandinConfig.h"
#include "standin/StateFile.h"

#include <QJsonArray>
#include <QObject>
#include <memory>

namespace velmora::standin {

// Every stand-in service of one run: the HTTP ones on one loopback port (REST API, page, pictures,
// sign-in providers, analytics, control API), the signaling relay on another.
class StandinServer : public QObject {
    Q_OBJECT
public:
    explicit StandinServer(QObject* parent = nullptr);
    ~StandinServer() override;

    // Keeps what the REST API issued in this folder, read back at start (before start()).
    void keepStateIn(const QString& folder) { stateFolder_ = folder; }
    // Port 0 takes a free port.
    bool start(quint16 httpPort, quint16 signalingPort, QString* error);
    const StandinConfig& config() const { return config_; }

private:
    void handle(const HttpRequest& request, const std::shared_ptr<HttpExchange>& exchange);
    HttpResponse route(const HttpRequest& request);
    HttpResponse control(const QString& endpoint, const HttpRequest& request);
    HttpResponse media(const QString& path) const;
    HttpResponse page(const QString& endpoint) const;
    void logRequest(const HttpRequest& request);
    void answerFault(const HttpRequest& request, const std::shared_ptr<HttpExchange>& exchange,
                     const Fault& fault);

    StandinConfig config_;
    std::unique_ptr<HttpServer> http_;
    std::unique_ptr<SignalingRelay> relay_;
    std::unique_ptr<Catalogue> catalogue_;
    std::unique_ptr<GoogleProvider> google_;
    std::unique_ptr<AppleProvider> apple_;
    std::unique_ptr<RestApi> api_;
    std::unique_ptr<AnalyticsSink> analytics_;
    QString stateFolder_;
    std::unique_ptr<StateFile> state_;
    FaultBook faults_;
    struct Held {
        HttpRequest request;
        std::shared_ptr<HttpExchange> exchange;
        Fault fault;
    };
    QList<Held> held_;
    QJsonArray requests_;
    // The page's script may be kept by a browser cache for an hour (setting "cacheablePageScript"); by
    // default nothing is.
    bool cacheablePageScript_ = false;
};

} // namespace velmora::standin
