/*
 * Replaces the scheduler, sockets and peer connections of a session with fakes that run without
 * network or real time. SessionWorld::environment() wires them together through callbacks that
 * hold a pointer to the world, so the world must outlive any session built on it. A test advances
 * the scheduler, feeds socket events or runs held answers, then reads the results from the world's
 * lists and counters. Sockets belong to whoever asked for them, but their records stay in the
 * world, and the factory keeps a share in each connection it makes.
 */
#pragma once

#include "extension/WebRTCSessionController.h"

#include <QStringList>
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

namespace velmora::test {

// Virtual time: timers fire only when the test advances the clock; queued work runs when drained.
class FakeScheduler final : public extension::RunLoopScheduler {
public:
    // Shared by the scheduler and the timer's handle. due is in milliseconds of virtual time;
    // valid turns false when the timer is cancelled or a one-shot has fired, and the next pass of
    // advance() removes the entry.
    struct Entry {
        int64_t due;
        std::chrono::milliseconds interval;
        bool repeats;
        Work work;
        bool valid = true;
    };
    class FakeTimer final : public Timer {
    public:
        explicit FakeTimer(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        // Dropping the handle cancels the timer, so the caller has to keep it for as long as the
        // timer should run.
        ~FakeTimer() override { invalidate(); }
        void invalidate() override { entry_->valid = false; }

    private:
        std::shared_ptr<Entry> entry_;
    };

    std::unique_ptr<Timer> scheduleTimer(std::chrono::milliseconds interval, bool repeats,
                                         Work work) override {
        // Due times are absolute: an interval of 1000 set when the clock stands at 500 is due at
        // 1500.
        auto entry =
            std::make_shared<Entry>(Entry{now_ + interval.count(), interval, repeats, std::move(work)});
        timers_.push_back(entry);
        return std::make_unique<FakeTimer>(entry);
    }
    // The lock covers the queue alone, so work may be posted from another thread, while timers and
    // the clock are for the test's thread.
    void async(Work work) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }

    // Runs queued work until none is left.
    void drain() {
        for (;;) {
            Work work;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty())
                    return;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            // Runs outside the lock, because work that calls async() would otherwise block on the
            // mutex its own thread holds. Work added this way still runs in the same drain.
            work();
        }
    }

    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_));
    }
    // Moves the clock forward, firing due timers in order and draining the queue after each.
    void advance(std::chrono::milliseconds by) {
        // Work already queued runs at the old time first, so the timers it sets count from there
        // and can still fire within this step.
        drain();
        const int64_t end = now_ + by.count();
        // Looks for the earliest timer afresh on each pass, since the work just run may have added
        // or cancelled some. From 0, advance(2500) with a repeating timer of 1000 fires it at 1000
        // and 2000, leaves it due at 3000 and ends with the clock at 2500. A timer due exactly at
        // the end still fires.
        for (;;) {
            std::erase_if(timers_, [](const auto& entry) { return !entry->valid; });
            auto next = std::min_element(timers_.begin(), timers_.end(),
                                         [](const auto& a, const auto& b) { return a->due < b->due; });
            if (next == timers_.end() || (*next)->due > end)
                break;
            // Holds its own share of the entry, so it survives whatever the work does to the list.
            auto entry = *next;
            now_ = entry->due;
            // Rearmed or spent before the work runs, so a timer that cancels itself from inside
            // its work stays cancelled.
            if (entry->repeats)
                entry->due += entry->interval.count();
            else
                entry->valid = false;
            entry->work();
            drain();
        }
        now_ = end;
    }

    // Matches the interval a timer was set with, not the time it has left; cancelled timers and
    // one-shots that have fired do not count.
    int liveTimers(std::chrono::milliseconds interval) const {
        return int(std::count_if(timers_.begin(), timers_.end(), [&](const auto& entry) {
            return entry->valid && entry->interval == interval;
        }));
    }

private:
    int64_t now_ = 0;
    std::vector<std::shared_ptr<Entry>> timers_;
    std::mutex mutex_;
    std::deque<Work> queue_;
};

class FakeWebSocket final : public extension::WebSocketClient {
public:
    // Outlives the socket, so a test can still read what was written, and that the socket was
    // destroyed, after its owner has let go of it.
    struct Record {
        int connects = 0;
        std::vector<int> closeCodes;
        QStringList written;
        bool open = false;
        bool destroyed = false;
    };
    explicit FakeWebSocket(std::shared_ptr<Record> record) : record_(std::move(record)) {}
    ~FakeWebSocket() override { record_->destroyed = true; }
    void setEventHandler(EventHandler handler) override { handler_ = std::move(handler); }
    // Only counts the attempt. The socket opens when the test emits a connected event.
    void connect() override { ++record_->connects; }
    // Notes the code and closes, but reports no event of its own; a test that wants one has to
    // emit it.
    void disconnect(int closeCode) override {
        record_->closeCodes.push_back(closeCode);
        record_->open = false;
    }
    bool write(const QString& text) override {
        if (!record_->open)
            return false;
        record_->written << text;
        return true;
    }
    void emitEvent(const extension::WebSocketEvent& event) {
        // Marked open before the handler runs, so the handler can write its first message straight
        // away.
        if (event.kind == extension::WebSocketEvent::Kind::connected)
            record_->open = true;
        handler_(event, *this);
    }

private:
    std::shared_ptr<Record> record_;
    EventHandler handler_;
};

// Completes each request inside the call itself, except for answers held back by deferAnswers,
// which wait in pendingAnswers until the test runs them.
class FakePeerConnection final : public platform::webrtc::PeerConnection {
public:
    std::weak_ptr<platform::webrtc::PeerConnectionDelegate> delegate;
    QStringList remoteDescriptions;
    std::vector<platform::webrtc::IceCandidate> candidates;
    int answers = 0;
    bool closed = false;
    bool deferAnswers = false;
    int answersInFlight = 0;
    std::vector<std::function<void()>> pendingAnswers;

    void setDelegate(std::weak_ptr<platform::webrtc::PeerConnectionDelegate> value) override {
        delegate = value;
    }
    void setRemoteDescription(const platform::webrtc::SessionDescription& description,
                              ErrorHandler completion) override {
        // Recorded even when refused below, so the list shows attempts, not successes.
        remoteDescriptions << description.sdp;
        // Like the real stack: no second remote offer while the answer to the first is being made.
        if (answersInFlight > 0)
            return completion(QStringLiteral("Not in the correct state"));
        completion(std::nullopt);
    }
    void answerForConstraints(const platform::webrtc::MediaConstraints&,
                              DescriptionHandler completion) override {
        ++answers;
        if (deferAnswers) {
            ++answersInFlight;
            // Keeps the number the answer was asked under: the second request gives "late-2" even
            // if a third has come in since. The count in flight drops even on a closed connection.
            // The raw pointer stays good while the factory's list holds the connection.
            pendingAnswers.push_back([this, completion, n = answers] {
                --answersInFlight;
                // Like the real stack: a closed connection completes nothing.
                if (closed)
                    return;
                completion(platform::webrtc::SessionDescription{platform::webrtc::SdpType::answer,
                                                                QStringLiteral("late-%1").arg(n)},
                           std::nullopt);
            });
            return;
        }
        completion(platform::webrtc::SessionDescription{platform::webrtc::SdpType::answer,
                                                        QStringLiteral("answer-%1").arg(answers)},
                   std::nullopt);
    }
    void setLocalDescription(const platform::webrtc::SessionDescription&, ErrorHandler completion) override {
        completion(std::nullopt);
    }
    void addIceCandidate(const platform::webrtc::IceCandidate& candidate) override {
        candidates.push_back(candidate);
    }
    void close() override { closed = true; }
};

class FakePeerConnectionFactory final : public platform::webrtc::PeerConnectionFactory {
public:
    std::vector<std::shared_ptr<FakePeerConnection>> made;
    std::vector<platform::webrtc::Configuration> configurations;
    bool deferAnswers = false;
    std::shared_ptr<platform::webrtc::PeerConnection>
    peerConnection(const platform::webrtc::Configuration& configuration,
                   const platform::webrtc::MediaConstraints&,
                   std::weak_ptr<platform::webrtc::PeerConnectionDelegate>) override {
        configurations.push_back(configuration);
        made.push_back(std::make_shared<FakePeerConnection>());
        // Copied when the connection is made; changing the factory's flag later affects only
        // connections made after that. The delegate argument is not kept, so a connection knows
        // only the one given to setDelegate.
        made.back()->deferAnswers = deferAnswers;
        return made.back();
    }
};

// Everything the session meets, faked, with what it did recorded.
struct SessionWorld {
    FakeScheduler scheduler;
    QStringList statuses;
    // This value, the client id and the address are read anew on each call, so a test can change
    // them while a session runs.
    std::optional<bool> startCameraOnLaunch = true;
    std::optional<QString> clientId = QStringLiteral("client-1");
    QString address = QStringLiteral("ws://127.0.0.1:9/");
    std::vector<std::shared_ptr<FakeWebSocket::Record>> sockets;
    std::shared_ptr<FakePeerConnectionFactory> factory = std::make_shared<FakePeerConnectionFactory>();
    int framesStored = 0;
    int slotEmptied = 0;
    // Set: the session is told whether a client reads the camera.
    std::optional<bool> readerReads;

    extension::WebRTCSessionEnvironment environment() {
        extension::WebRTCSessionEnvironment env;
        env.mainQueue = &scheduler;
        env.postStatus = [this](const QString& text) { statuses << text; };
        env.readStartCameraOnLaunch = [this] { return startCameraOnLaunch; };
        env.readWebRtcClientId = [this] { return clientId; };
        env.signalingAddress = [this] { return address; };
        env.stunServer = [] { return QStringLiteral("stun:127.0.0.1:19302"); };
        env.storeFrame = [this](auto) { ++framesStored; };
        env.emptyFrame = [this] { ++slotEmptied; };
        env.makePeerConnectionFactory = [this] { return factory; };
        // Whether the session has this callback at all is settled here, so readerReads must be set
        // before environment() is called. Its value may change later, but it must not be emptied,
        // since the callback reads it unchecked.
        if (readerReads)
            env.readerReads = [this] { return *readerReads; };
        env.makeWebSocket = [this](const QNetworkRequest&) {
            // Each socket gets a record of its own, in the order of making, so sockets.back()
            // belongs to the latest one.
            sockets.push_back(std::make_shared<FakeWebSocket::Record>());
            auto socket = std::make_unique<FakeWebSocket>(sockets.back());
            return socket;
        };
        return env;
    }

    // Statuses posted since the last call.
    QStringList takeStatuses() {
        QStringList taken = statuses;
        statuses.clear();
        return taken;
    }
};

} // namespace velmora::test
