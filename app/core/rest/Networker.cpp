/*
 * Sends HTTP requests from the main thread and hands back raw bytes or a decoded record, through a
 * callback or a QFuture. Callback calls run through runGet or runGetData and future calls through
 * runAsync; all three rely on send, which turns a finished reply into a Response. A first 401
 * leads to at most one repeat, unless the request was itself a token request: at once if the
 * session already holds a newer token, otherwise after a refresh. Callback requests share that
 * refresh through TokenRecovery, while future requests ask TokensManager directly. The isRetry
 * flag handed along the calls is what stops a second repeat.
 */
#include "app/core/rest/Networker.h"

#include "app/core/rest/ContinueWhileAlive.h"
#include "app/core/rest/DeviceService.h"
#include "app/core/rest/TokensManager.h"
#include "app/core/rest/UserSessionManager.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <cxxabi.h>

namespace velmora {

// Gives the bare type name used in the error texts: "velmora::Product" has its last "::" at index
// 7, so the text from index 9 on, "Product", is returned. If demangling fails, the raw name goes
// through the same cut.
QString recordTypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    // The demangler allocates its result with malloc, so it must go back through free; after a
    // failure the pointer is null, which free accepts.
    std::free(demangled);
    int cut = name.lastIndexOf(QStringLiteral("::"));
    return cut >= 0 ? name.mid(cut + 2) : name;
}

void NetworkerProtocol::reportDecodeFailure(const QString& message) {
    DeviceService::log(QStringLiteral("🤥 ") + message, QStringLiteral("decode(_:from:)"),
                       OSLogType::fault);
}

std::optional<QString> NetworkerProtocol::prettyPrintedJSON(const QByteArray& body) {
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return std::nullopt;
    return QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
}

namespace {

// Function names as they are written to the log. They also steer code: expiredToken compares its
// argument with getDataName to choose the wording, so pass these constants and not a retyped text.
const QString getName = QStringLiteral("get(type:url:httpMethod:headers:body:completion:)");
const QString getDataName = QStringLiteral("getData(url:httpMethod:headers:body:completion:)");
const QString getAsyncTypeName = QStringLiteral("getAsync(type:url:httpMethod:headers:body:)");
const QString getAsyncUrlName = QStringLiteral("getAsync(url:httpMethod:headers:body:)");
const QString refreshFailedText = QStringLiteral("👹 could not refresh access token after retry");

// Held and captured by value throughout, because a request outlives the call that made it: it
// crosses to the pool and may be sent a second time after a refresh.
struct Request {
    QUrl url;
    HttpMethod method;
    HeaderSet headers;
    std::optional<QByteArray> body;
};

// The outcome of one send. Test transportFailed first: when it is set, only transportError is
// filled, and isHttp, status and body still have their defaults.
struct Response {
    bool transportFailed = false;
    CustomError transportError;
    bool isHttp = false;
    int status = 0;
    QByteArray body;
    QString description; // "nil" when not an HTTP response
};

// Work runs at once, before this returns, when the caller is already on the main thread or no
// application object exists; otherwise it is queued. Callers must therefore not count on the work
// coming later.
void onMain(std::function<void()> work) {
    if (!QCoreApplication::instance() || platform::DispatchQueue::main().isCurrent())
        work();
    else
        platform::DispatchQueue::main().async(std::move(work));
}

} // namespace

QString NetworkerProtocol::loggableBody(const QUrl& url, const QByteArray& body) {
    // Answers of the token requests carry tokens and stay out.
    if (url.path().contains(QStringLiteral("/auth/")))
        return QStringLiteral("<token answer not logged>");
    // A large answer would flood the log and push older files out of rotation: it is cut, and parsed
    // for pretty-printing only while small.
    if (body.size() > loggedBodyLimit * 4)
        return QString::fromUtf8(body.left(loggedBodyLimit)) +
               QStringLiteral("… (%1 bytes in all)").arg(body.size());
    // A body that is not JSON becomes an empty text here. Indenting makes JSON longer, so a body
    // that passed the size check above may still exceed the limit and is measured again; the count
    // in the note is that of the received bytes, not of the indented text.
    QString text = prettyPrintedJSON(body).value_or(QString());
    if (text.size() > loggedBodyLimit)
        text = text.left(loggedBodyLimit) + QStringLiteral("… (%1 bytes in all)").arg(body.size());
    return text;
}

namespace {

// The exchange's one log record carries the (bounded) body.
void logExchange(const QString& function, const Request& request, const QByteArray& body,
                 Log::Place place = velmora::SourceLocation::current()) {
    Log::report(QStringLiteral("Networker"), function,
                {QStringLiteral("🔗 URL:"), request.url.toString(),
                 NetworkerProtocol::loggableBody(request.url, body)},
                place);
}

// The standard-output line of an exchange that went wrong: the body is in the log record already.
void printExchange(const Request& request, const QByteArray& body) {
    Log::out({QStringLiteral("🔗 URL:"), request.url.toString(),
              QStringLiteral("(%1 bytes, see the log)").arg(body.size())});
}

// The request to send again after a refresh: the caller's headers, with the refreshed token in place of
// the one the server refused.
Request withRefreshedToken(Request request) {
    // A request that carried no token header goes out again unchanged; the header is replaced,
    // never added.
    const QString key = QStringLiteral("XAuthorization");
    if (request.headers.contains(key))
        request.headers[key] = QStringLiteral("Bearer ") + UserSessionManager::shared().accessToken();
    return request;
}

void postRefreshFailure() {
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(contract::notification::tabSwitchPublisher, std::any(1));
    center.post(contract::notification::loginUpdate);
}

// True when the token the server refused is no longer the session's: a refresh (or a new session)
// came after the request was built, so a retry with the session's token needs no refresh of its own.
bool refusedTokenIsStale(const Request& request) {
    // Example: a request went out with "Bearer A", and by the time its 401 arrives another
    // request's refresh has made B the session's token. The texts differ, so the answer is true
    // and B can be used directly. An empty session token gives false, since there would be nothing
    // to retry with.
    const QString key = QStringLiteral("XAuthorization");
    if (!request.headers.contains(key))
        return false;
    const QString current = UserSessionManager::shared().accessToken();
    return !current.isEmpty() && request.headers.value(key).toString() != QStringLiteral("Bearer ") + current;
}

// Recovery from an expired token, shared by every client: requests refused while it runs wait for it
// and retry once with its outcome. A refresh that fails is tried once more; when that fails too the
// session ends, once for all of them. Main thread.
class TokenRecovery {
public:
    static TokenRecovery& shared() {
        static TokenRecovery recovery;
        return recovery;
    }

    void await(std::function<void(const RefreshOutcome&)> waiter) {
        // The waiter is queued before the running check, so the caller that starts the refresh is
        // served by finish in the same way as those that join later.
        waiters_.push_back(std::move(waiter));
        if (running_)
            return;
        running_ = true;
        TokensManager::shared().refresh([this](const RefreshOutcome& first) {
            // Only a plain failure earns the second refresh. A refreshed or superseded outcome is
            // final and goes to the waiters at once, without ending the session.
            if (first.kind != RefreshOutcome::Kind::failed) {
                finish(first);
                return;
            }
            TokensManager::shared().refresh([this](const RefreshOutcome& second) {
                if (second.kind == RefreshOutcome::Kind::failed) {
                    // Logout is called first, then the notifications are posted and the waiters
                    // told, so that whoever reacts to them does so after the session was told to
                    // end.
                    UserSessionManager::shared().logout();
                    postRefreshFailure();
                }
                finish(second);
            });
        });
    }

private:
    void finish(const RefreshOutcome& outcome) {
        // The flag is reset and the list moved out before any waiter runs. A waiter may call await
        // again; it then starts a new recovery and adds to the emptied member, instead of growing
        // the vector being looped over here.
        running_ = false;
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto& waiter : waiters)
            waiter(outcome);
    }

    // True from the first waiter until finish; while it is set, further refusals only join the
    // list, which keeps it to one refresh sequence at a time.
    bool running_ = false;
    std::vector<std::function<void(const RefreshOutcome&)>> waiters_;
};

} // namespace

// The working part of a Networker, held by shared pointer. Each pending callback captures a
// reference to it, so requests under way survive the Networker that started them and still report
// their outcome.
struct Networker::Impl : std::enable_shared_from_this<Networker::Impl> {
    // Created on first use in send and not in the constructor: a QObject belongs to the thread
    // that creates it, and a Networker may be constructed on another thread than the main one.
    QNetworkAccessManager* nam = nullptr;

    ~Impl() {
        // The last reference can go with a queued reply that the closing application object throws away
        // while it holds its event list: posting the deletion then would wait for that list for ever.
        // The process is ending; the manager goes with it.
        if (nam && !QCoreApplication::closingDown())
            nam->deleteLater();
    }

    // Runs on the main thread; `done` runs there too, exactly once.
    void send(const Request& request, std::function<void(const Response&)> done) {
        if (!nam)
            nam = new QNetworkAccessManager();
        if (request.url.scheme().isEmpty() || request.url.host().isEmpty()) {
            // The server's address is unset in velmora.conf (the main window tells which setting): fail at
            // once in words instead of handing the network an address without a protocol.
            Response r;
            r.transportFailed = true;
            r.transportError = CustomError{QStringLiteral("No server address is set up for this request."),
                                           int(QNetworkReply::ProtocolUnknownError)};
            // Answered through the event loop, as a real reply would be, so that done is not
            // called while send is still on the stack.
            QTimer::singleShot(0, nam, [done = std::move(done), r] { done(r); });
            return;
        }
        QNetworkRequest q(request.url);
        // The value is in milliseconds. A transfer that stands still for 60 seconds is aborted by
        // Qt with an error code below 100, so it ends as a transport failure further down.
        q.setTransferTimeout(60000);
        // Only values held as QString are sent as headers; an entry of another type is passed
        // over, so numbers have to be put in as text.
        for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
            if (it.value().typeId() == QMetaType::QString)
                q.setRawHeader(it.key().toUtf8(), it.value().toString().toUtf8());
        }
        QNetworkReply* reply = nam->sendCustomRequest(q, methodText(request.method).toLatin1(),
                                                      request.body.value_or(QByteArray()));
        auto self = shared_from_this();
        // With the manager as context the handler runs on the manager's thread, the main one. The
        // captured self keeps Impl, and through it the manager, alive until the reply has
        // finished.
        QObject::connect(reply, &QNetworkReply::finished, nam, [self, reply, done = std::move(done)] {
            // The reply is emitting this very signal, so it may not be deleted in place. The
            // deferred deletion comes after the handler, which leaves the reply readable until
            // then.
            reply->deleteLater();
            Response r;
            QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // A connection broken after the status line is still a transport failure: the body is cut.
            const int error = reply->error();
            // Qt numbers its network layer errors from 1 to 99, while errors made from an HTTP
            // status lie higher. A 401, for example, is reported as AuthenticationRequiredError,
            // 204: it is not taken for a broken connection and reaches the callers as a response
            // with status 401.
            const bool brokenConnection =
                (error >= 1 && error < 100) || error == QNetworkReply::ProtocolFailure;
            if (brokenConnection) {
                r.transportFailed = true;
                r.transportError = CustomError{reply->errorString(), error};
                done(r);
                return;
            }
            // No status means that no HTTP answer came. Errors outside the range above, such as
            // those of a proxy, are caught here; without an error the reply came from a scheme
            // that has no status, and its body is still delivered.
            if (!status.isValid()) {
                if (reply->error() != QNetworkReply::NoError) {
                    r.transportFailed = true;
                    r.transportError = CustomError{reply->errorString(), int(reply->error())};
                    done(r);
                    return;
                }
                r.description = QStringLiteral("nil");
            } else {
                r.isHttp = true;
                r.status = status.toInt();
                r.description = QStringLiteral("<HTTPURLResponse: %1> { Status Code: %2 }")
                                    .arg(reply->url().toString(), QString::number(r.status));
            }
            r.body = reply->readAll();
            done(r);
        });
    }

    // Decides how a request refused with 401 goes on. Exactly one of the two callbacks is called:
    // retry with the request carrying the session's current token, or fail with the error for the
    // caller. Either may come before this returns or only after a refresh.
    void expiredToken(const QString& function, const Request& request, const QByteArray& body, int status,
                      std::function<void(const Request&)> retry, std::function<void(CustomError)> fail) {
        printExchange(request, body);
        DeviceService::log((function == getDataName ? QStringLiteral("👹 toke expired, refreshing... ")
                                                    : QStringLiteral("👹 token expired, refreshing... ")) +
                               QString::number(status),
                           function, OSLogType::debug);
        if (refusedTokenIsStale(request)) {
            retry(withRefreshedToken(request));
            return;
        }
        // Request and callbacks are captured by value, since the outcome may arrive long after
        // this call has returned.
        TokenRecovery::shared().await([request, retry, fail](const RefreshOutcome& outcome) {
            if (outcome.refreshed())
                retry(withRefreshedToken(request));
            else if (outcome.kind == RefreshOutcome::Kind::superseded)
                fail(outcome.error);
            else
                fail(CustomError::custom(refreshFailedText));
        });
    }

    // An expired token's answer is refreshed before anything is decoded: the server's 401 body is no
    // record of the asked type, and deciding by the body first would end the request as a decoding failure
    // without a refresh. Token requests are never refreshed; a retry refreshes no more.
    static bool refusedAsExpired(const Request& request, const Response& r, bool isRetry) {
        return r.isHttp && r.status == 401 && !isRetry && !isTokenRequest(request.url);
    }

    // Fetches and decodes one record in three steps: send on the main thread, logging and decoding
    // on the pool, then back to the main thread for the outcome. A refused first attempt calls
    // this again with isRetry set, and that second answer is decoded whatever its status.
    void runGet(const RecordDecoder& decoder, const Request& request, bool isRetry,
                std::function<void(Result<std::any>)> completion) {
        auto self = shared_from_this();
        send(request, [self, decoder, request, isRetry, completion](const Response& r) {
            if (r.transportFailed) {
                Log::out({getName, request.url.toString(), r.transportError.text});
                DeviceService::log(r.transportError.text, getName, OSLogType::fault);
                completion(Result<std::any>::failure(r.transportError));
                return;
            }
            // Qt gives no "no body" apart from an empty one: both are the missing answer.
            if (r.body.isEmpty()) {
                const QString text = QStringLiteral("👹 error response: ") + decoder.typeName;
                DeviceService::log(text, getName, OSLogType::fault);
                completion(Result<std::any>::failure(CustomError::custom(text)));
                return;
            }
            const bool expired = refusedAsExpired(request, r, isRetry);
            // The exchange log and the decoding run off the main thread; the main thread gets the outcome.
            QThreadPool::globalInstance()->start([self, decoder, request, isRetry, completion, r, expired] {
                logExchange(getName, request, r.body);
                // An expired answer is left undecoded, so decoded is empty for it as it is after a
                // decoding failure. The handler below must look at expired first to tell the two
                // apart.
                std::optional<std::any> decoded = expired ? std::nullopt : decoder.decode(r.body);
                // Posted to the manager, which send has created by now, so this runs on its
                // thread. Recovery and session code is reached from here and must not be called on
                // the pool.
                QMetaObject::invokeMethod(
                    self->nam, [self, decoder, request, isRetry, completion, r, decoded, expired] {
                        if (expired)
                            self->expiredToken(
                                getName, request, r.body, r.status,
                                [self, decoder, completion](const Request& fresh) {
                                    self->runGet(decoder, fresh, true, completion);
                                },
                                [completion](CustomError e) { completion(Result<std::any>::failure(e)); });
                        else
                            self->afterDecoding(decoder, request, isRetry, completion, r, decoded);
                    });
            });
        });
    }

    void afterDecoding(const RecordDecoder& decoder, const Request& request, bool isRetry,
                       std::function<void(Result<std::any>)> completion, const Response& r,
                       const std::optional<std::any>& decoded) {
        // The order matters for token requests: a 401 whose body does not decode is reported as a
        // decoding error, and only one that does decode reaches the status check below.
        if (!decoded) {
            printExchange(request, r.body);
            QString text = QStringLiteral("👹 error decoding: ") + decoder.typeName;
            DeviceService::log(text, getName, OSLogType::fault);
            completion(Result<std::any>::failure(CustomError::custom(text)));
            return;
        }
        if (r.isHttp && r.status == 401 && !isRetry && isTokenRequest(request.url)) {
            completion(Result<std::any>::failure(CustomError::custom(
                QStringLiteral("Unsuccessful network request with response ") + r.description)));
            return;
        }
        completion(Result<std::any>::success(*decoded));
    }

    // The raw counterpart of runGet: with nothing to decode it stays on the main thread
    // throughout, logging included. Apart from a first 401 the status is not looked at, and the
    // bytes are handed over as they came.
    void runGetData(const Request& request, bool isRetry,
                    std::function<void(Result<QByteArray>)> completion) {
        auto self = shared_from_this();
        send(request, [self, request, isRetry, completion](const Response& r) {
            if (r.transportFailed) {
                Log::out({getDataName, request.url.toString(), r.transportError.text});
                DeviceService::log(r.transportError.text, getDataName, OSLogType::fault);
                completion(Result<QByteArray>::failure(r.transportError));
                return;
            }
            if (r.body.isEmpty()) {
                const QString text = QStringLiteral("👹 error data");
                DeviceService::log(text, getDataName, OSLogType::fault);
                completion(Result<QByteArray>::failure(CustomError::custom(text)));
                return;
            }
            logExchange(getDataName, request, r.body);
            if (r.isHttp && r.status == 401 && !isRetry) {
                // A refused token request cannot be helped by a refresh, which would only send
                // another one, so it fails here with the response's description.
                if (isTokenRequest(request.url)) {
                    completion(Result<QByteArray>::failure(CustomError::custom(
                        QStringLiteral("Unsuccessful network request with response ") + r.description)));
                    return;
                }
                self->expiredToken(
                    getDataName, request, r.body, r.status,
                    [self, completion](const Request& fresh) { self->runGetData(fresh, true, completion); },
                    [completion](CustomError e) { completion(Result<QByteArray>::failure(e)); });
                return;
            }
            completion(Result<QByteArray>::success(r.body));
        });
    }

    // The asynchronous forms: one refresh, one more attempt; a failed refresh ends the call with its error.
    void runAsync(const std::optional<RecordDecoder>& decoder, const Request& request, bool isRetry,
                  std::function<void(Result<std::any>)> done) {
        auto self = shared_from_this();
        const QString function = decoder ? getAsyncTypeName : getAsyncUrlName;
        send(request, [self, decoder, request, isRetry, done, function](const Response& r) {
            if (r.transportFailed) {
                done(Result<std::any>::failure(r.transportError));
                return;
            }
            logExchange(function, request, r.body);
            // On a retry this is skipped, so a second 401 falls through to the failure branches at
            // the end.
            if (r.isHttp && r.status == 401 && !isRetry && !isTokenRequest(request.url)) {
                printExchange(request, r.body);
                DeviceService::log(QStringLiteral("👹 token expired, refreshing... ") +
                                       QString::number(r.status),
                                   function, OSLogType::debug);
                if (refusedTokenIsStale(request)) {
                    self->runAsync(decoder, withRefreshedToken(request), true, done);
                    return;
                }
                // This refresh does not pass through TokenRecovery: it is asked for once, and its
                // error goes straight to the caller without the second attempt or the logout made
                // there.
                continueWhileAlive(TokensManager::shared().refreshTokenAsync(), self->nam,
                                   [self, decoder, request, done](Result<bool> refreshed) {
                                       if (!refreshed) {
                                           done(Result<std::any>::failure(refreshed.error()));
                                           return;
                                       }
                                       self->runAsync(decoder, withRefreshedToken(request), true, done);
                                   });
                return;
            }
            // A 204, for example, is not a success: without a decoder it ends in the
            // "Unsuccessful" branch below, with one in the "Failed" branch.
            if (r.isHttp && r.status == 200) {
                if (!decoder) {
                    // The bytes are boxed as exactly QByteArray because getAsync casts them back
                    // to that type; any other type here would make the cast throw.
                    done(Result<std::any>::success(std::any(r.body)));
                    return;
                }
                // Decoded on the pool; the caller resumes on the main thread as with every other outcome.
                QThreadPool::globalInstance()->start([self, decoder, r, done] {
                    std::optional<std::any> decoded = decoder->decode(r.body);
                    QMetaObject::invokeMethod(self->nam, [decoder, decoded, done] {
                        if (decoded)
                            done(Result<std::any>::success(*decoded));
                        else
                            done(Result<std::any>::failure(CustomError::custom(
                                QStringLiteral("👹 error decoding: ") + decoder->typeName)));
                    });
                });
                return;
            }
            if (r.isHttp && !decoder) {
                printExchange(request, r.body);
                done(Result<std::any>::failure(CustomError::custom(
                    QStringLiteral("Unsuccessful network request with response ") + r.description)));
                return;
            }
            // What is left is an HTTP status other than 200 for a record, or a reply that was not
            // HTTP at all, whose description reads "nil".
            if (r.isHttp)
                printExchange(request, r.body);
            done(Result<std::any>::failure(CustomError::custom(
                QStringLiteral("Failed network request with response ") + r.description)));
        });
    }
};

Networker::Networker() : impl_(std::make_shared<Impl>()) {}

// Releases only this object's share of Impl. It is defined here, where Impl is a complete type.
Networker::~Networker() = default;

void Networker::getRecord(const RecordDecoder& decoder, const QUrl& url, HttpMethod httpMethod,
                          const HeaderSet& headers, const std::optional<QByteArray>& body,
                          std::function<void(Result<std::any>)> completion) {
    Request request{url, httpMethod, headers, body};
    // Every outcome reaches the caller on the main thread, exactly once.
    auto once = [completion = std::move(completion)](Result<std::any> r) {
        if (completion)
            onMain([completion, r] { completion(r); });
    };
    // The lambda takes a copy of impl_ and not this, because the Networker may be gone by the time
    // the main queue runs it.
    onMain([impl = impl_, decoder, request, once] { impl->runGet(decoder, request, false, once); });
}

void Networker::getData(const QUrl& url, HttpMethod httpMethod, const HeaderSet& headers,
                        const std::optional<QByteArray>& body,
                        std::function<void(Result<QByteArray>)> completion) {
    Request request{url, httpMethod, headers, body};
    auto once = [completion = std::move(completion)](Result<QByteArray> r) {
        if (completion)
            onMain([completion, r] { completion(r); });
    };
    onMain([impl = impl_, request, once] { impl->runGetData(request, false, once); });
}

namespace {
// Bridges runAsync to a future. The answer arrives through the main thread's event loop, so
// waiting on this future in a way that blocks that thread would never end.
QFuture<Result<std::any>> startAsync(std::shared_ptr<Networker::Impl> impl,
                                     std::optional<RecordDecoder> decoder, Request request) {
    // QPromise can only be moved, while std::function needs captures it can copy, hence the shared
    // pointer.
    auto promise = std::make_shared<QPromise<Result<std::any>>>();
    promise->start();
    QFuture<Result<std::any>> future = promise->future();
    onMain([impl, decoder, request, promise] {
        impl->runAsync(decoder, request, false, [promise](Result<std::any> r) {
            promise->addResult(r);
            // Each path through runAsync has to reach this call; a future whose promise is not
            // finished keeps its continuations waiting.
            promise->finish();
        });
    });
    return future;
}
} // namespace

QFuture<Result<std::any>> Networker::getRecordAsync(const RecordDecoder& decoder, const QUrl& url,
                                                    HttpMethod httpMethod, const HeaderSet& headers,
                                                    const std::optional<QByteArray>& body) {
    return startAsync(impl_, decoder, Request{url, httpMethod, headers, body});
}

QFuture<Result<QByteArray>> Networker::getAsync(const QUrl& url, HttpMethod httpMethod,
                                                const HeaderSet& headers,
                                                const std::optional<QByteArray>& body) {
    // Passing no decoder is what guarantees a QByteArray inside the any, also after a retry, which
    // hands the same empty decoder on. The conversion is cheap and runs directly in the thread
    // that finishes the promise, or in the caller's if the result is already there.
    return startAsync(impl_, std::nullopt, Request{url, httpMethod, headers, body})
        .then(QtFuture::Launch::Sync, [](Result<std::any> r) {
            return r ? Result<QByteArray>::success(std::any_cast<QByteArray>(r.value()))
                     : Result<QByteArray>::failure(r.error());
        });
}

} // namespace velmora
