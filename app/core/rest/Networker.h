#pragma once

#include "app/core/rest/ApiEnvironment.h"
#include "app/core/rest/CustomError.h"
#include "app/core/rest/HttpMethod.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QUrl>
#include <any>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <typeinfo>

namespace velmora {

// A record the client can decode: built from a JSON value, throwing when a key is missing or mistyped.
template <typename T>
concept DecodableRecord = requires(const nlohmann::json& json, const std::string& path) {
    { T::fromJson(json, path) } -> std::convertible_to<T>;
};

// The type's own name without namespaces, for error texts ("👹 error decoding: CurrentUserModel").
QString recordTypeName(const std::type_info& type);

// Decoding one record type, erased so that the client's virtual operations serve every type.
struct RecordDecoder {
    QString typeName;
    std::function<std::optional<std::any>(const QByteArray& body)> decode;
};

// The HTTP client's interface. Completions run exactly once, on the main thread. The asynchronous forms
// give a future that is fulfilled on the main thread; continueWhileAlive(future, context, ...) resumes there
// while the context lives.
class NetworkerProtocol {
public:
    virtual ~NetworkerProtocol() = default;

    template <DecodableRecord T>
    void get(const QUrl& url, HttpMethod httpMethod, const HeaderSet& headers,
             const std::optional<QByteArray>& body, std::function<void(Result<T>)> completion) {
        getRecord(decoderFor<T>(), url, httpMethod, headers, body,
                  [completion = std::move(completion)](Result<std::any> result) {
                      if (!completion)
                          return;
                      completion(result ? Result<T>::success(std::any_cast<T>(result.value()))
                                        : Result<T>::failure(result.error()));
                  });
    }

    virtual void getData(const QUrl& url, HttpMethod httpMethod, const HeaderSet& headers,
                         const std::optional<QByteArray>& body,
                         std::function<void(Result<QByteArray>)> completion) = 0;

    template <DecodableRecord T>
    QFuture<Result<T>> getAsync(const QUrl& url, HttpMethod httpMethod, const HeaderSet& headers,
                                const std::optional<QByteArray>& body) {
        return getRecordAsync(decoderFor<T>(), url, httpMethod, headers, body)
            .then(QtFuture::Launch::Sync, [](Result<std::any> result) {
                return result ? Result<T>::success(std::any_cast<T>(result.value()))
                              : Result<T>::failure(result.error());
            });
    }

    virtual QFuture<Result<QByteArray>> getAsync(const QUrl& url, HttpMethod httpMethod,
                                                 const HeaderSet& headers,
                                                 const std::optional<QByteArray>& body) = 0;

    // Decodes a body as a record; on failure logs "🤥 " and the decoder's message and gives nothing.
    template <DecodableRecord T> static std::optional<T> decode(const QByteArray& body) {
        std::optional<std::any> any = decoderFor<T>().decode(body);
        if (!any)
            return std::nullopt;
        return std::any_cast<T>(*any);
    }

    template <DecodableRecord T> static RecordDecoder decoderFor() {
        return RecordDecoder{
            recordTypeName(typeid(T)), [](const QByteArray& body) -> std::optional<std::any> {
                try {
                    auto json = nlohmann::json::parse(body.constData(), body.constData() + body.size());
                    return std::any(T(T::fromJson(json, "body")));
                } catch (const std::exception& e) {
                    reportDecodeFailure(QString::fromUtf8(e.what()));
                    return std::nullopt;
                }
            }};
    }

    // The body as indented JSON, or nothing when it is no JSON object or array.
    static std::optional<QString> prettyPrintedJSON(const QByteArray& body);
    // The body as the exchange's log record shows it: pretty-printed JSON, cut after loggedBodyLimit
    // characters (with the full size said), never a token answer.
    static constexpr int loggedBodyLimit = 4096;
    static QString loggableBody(const QUrl& url, const QByteArray& body);

protected:
    virtual void getRecord(const RecordDecoder& decoder, const QUrl& url, HttpMethod httpMethod,
                           const HeaderSet& headers, const std::optional<QByteArray>& body,
                           std::function<void(Result<std::any>)> completion) = 0;
    virtual QFuture<Result<std::any>> getRecordAsync(const RecordDecoder& decoder, const QUrl& url,
                                                     HttpMethod httpMethod, const HeaderSet& headers,
                                                     const std::optional<QByteArray>& body) = 0;

private:
    static void reportDecodeFailure(const QString& message);
};

// The application's HTTP client on QNetworkAccessManager (one per client, on the main thread). A request
// may be started from any thread. An answer 401 leads to a token refresh and one more attempt with the
// refreshed token; token requests themselves are never refreshed. A request keeps the client's
// machinery alive until it has completed, so releasing the client never loses a completion.
class Networker : public NetworkerProtocol {
public:
    Networker();
    ~Networker() override;

    using NetworkerProtocol::getAsync;

    void getData(const QUrl& url, HttpMethod httpMethod, const HeaderSet& headers,
                 const std::optional<QByteArray>& body,
                 std::function<void(Result<QByteArray>)> completion) override;
    QFuture<Result<QByteArray>> getAsync(const QUrl& url, HttpMethod httpMethod, const HeaderSet& headers,
                                         const std::optional<QByteArray>& body) override;

    struct Impl;

protected:
    void getRecord(const RecordDecoder& decoder, const QUrl& url, HttpMethod httpMethod,
                   const HeaderSet& headers, const std::optional<QByteArray>& body,
                   std::function<void(Result<std::any>)> completion) override;
    QFuture<Result<std::any>> getRecordAsync(const RecordDecoder& decoder, const QUrl& url,
                                             HttpMethod httpMethod, const HeaderSet& headers,
                                             const std::optional<QByteArray>& body) override;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace velmora
