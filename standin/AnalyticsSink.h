#pragma once

#include "standin/HttpServer.h"
#include "standin/StandinConfig.h"

#include <QJsonArray>

namespace velmora::standin {

// An analytics endpoint in the form of Amplitude's HTTP API (POST a batch as JSON); it keeps the
// events so that tests can read what the application sent.
class AnalyticsSink {
public:
    explicit AnalyticsSink(const StandinConfig& config) : config_(config) {}

    HttpResponse handle(const HttpRequest& request);
    const QJsonArray& events() const { return events_; }
    void reset() { events_ = {}; }

private:
    const StandinConfig& config_;
    QJsonArray events_;
};

} // namespace velmora::standin
