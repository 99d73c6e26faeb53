#pragma once

#include <QByteArray>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_registry;
struct pw_metadata;
struct pw_proxy;
struct spa_dict;
struct spa_source;

namespace velmora::platform::camera {

class CameraExtensionProvider;
class PixelBuffer;

// Publishes the provider's devices on PipeWire: each source stream becomes a "Video/Source" node that
// camera clients list and read, each sink stream a "Video/Sink" node that clients write into. A client
// linking to a node is a client connecting; the first client to connect starts the stream and the last to
// leave stops it. Events are handed to the provider queue in the order PipeWire reports them. When the
// connection to PipeWire is lost (PipeWire restarted or crashed), the service reconnects by itself and
// publishes its nodes again.
class PipeWireCameraService {
public:
    explicit PipeWireCameraService(CameraExtensionProvider& provider);
    ~PipeWireCameraService();
    PipeWireCameraService(const PipeWireCameraService&) = delete;
    PipeWireCameraService& operator=(const PipeWireCameraService&) = delete;

    // False only when the service's own loop cannot run; a PipeWire that is not there yet is waited for.
    bool start();

    // Where a camera frame is on its way to a reader, for timing the road: handed over by the camera's tick,
    // and queued on a reader's own node (once per reader). The probe runs on the thread that got there.
    enum class FrameStep { Ticked, Queued };
    using FrameProbe = void (*)(FrameStep step, const PixelBuffer& frame);
    static void setFrameProbe(FrameProbe probe);

    struct Node;
    struct Outlet;
    struct LinkWatch;
    struct NodeProbe;
    struct Link {
        uint32_t outputNode;
        uint32_t inputNode;
        uint32_t inputPort;
    };

private:
    friend struct Node;
    void reconcileAll();
    bool connectCore();
    void disconnectCore();
    bool connectNode(Node& node);
    enum class OutletKind { Camera, AnyFormat, Solo };
    bool connectOutlet(Node& node, Outlet& outlet, OutletKind kind);
    void moveToOwnNode(uint32_t linkId, const Link& expected, int failedMoves = 0);
    void removeLink(uint32_t id);
    void scheduleMoves();
    void onMoveTimer();
    void linkSoloOutlets();
    void releaseSolo(Node& node, size_t index);
    void watchLink(uint32_t id);
    void dropLinkWatch(LinkWatch* watch);
    void onLinkFailed(uint32_t id);
    bool linkMatches(uint32_t id, const Link& expected) const;
    void scheduleRetry(uint64_t delayNs);
    void onRetryTimer();
    void onCoreError(uint32_t id, int res, const char* message);
    void onCoreDone(int seq);
    void onRegistryGlobal(uint32_t id, const char* type, const spa_dict* props);
    void onRegistryRemove(uint32_t id);
    void onReaderListed(uint32_t id, const spa_dict* props, bool listedAtConnect = false);
    void onTargetHeard(uint32_t subject, const char* key, const char* value);
    void warnIfLinkedUnpointed(uint32_t reader);
    bool serveFromOwnNode(uint32_t reader, uint64_t linkAfterNs, bool afterGrace = false);
    bool namesOurCamera(const QByteArray& target) const;
    void serveUnlinkedReaders();
    void dropNodeProbe(NodeProbe* probe);
    void pointReconnectingReaders();
    void makeAnchorIfMissing();
    void publishNodes();

    CameraExtensionProvider& provider_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    struct Listeners;
    std::unique_ptr<Listeners> listeners_;
    std::vector<std::unique_ptr<Node>> nodes_;
    std::map<uint32_t, Link> links_; // loop thread only
    struct Port {
        uint32_t node;
        bool output;
    };
    std::map<uint32_t, Port> ports_; // loop thread only
    struct PendingMove {
        uint32_t id;
        Link link;
        uint64_t dueNs;      // CLOCK_MONOTONIC
        int failedMoves = 0; // tries that failed so far
    };
    std::vector<PendingMove> pendingMoves_; // links to be moved to a node of their own, loop thread only
    std::set<uint32_t> removing_; // links we asked PipeWire to destroy, until it lists them gone; loop thread
    std::map<uint32_t, std::unique_ptr<LinkWatch>> linkWatches_; // links of our nodes, loop thread only
    std::vector<std::unique_ptr<LinkWatch>> goneLinkWatches_;    // of links gone, until PipeWire removed them
    spa_source* retryTimer_ = nullptr;
    spa_source* moveTimer_ = nullptr;
    bool coreLost_ = false;      // loop thread only
    bool waitingLogged_ = false; // loop thread only
    bool everConnected_ = false; // loop thread only
    // Readers that name no format and let the session manager link them again (see onReaderListed), and
    // whether the session's metadata points them at the anchor yet. Loop thread only.
    std::map<uint32_t, bool> reconnectingReaders_;
    // Streams that name no format, pointed at the shared node as they are listed, before the session manager
    // can handle them; loop thread only.
    std::set<uint32_t> prePointed_;
    // Streams whose target from us the session manager has taken (its metadata told us back), and streams it
    // linked to the shared node before that; loop thread only.
    std::set<uint32_t> targetHeard_;
    std::set<uint32_t> linkedUnpointed_;
    // Readers that may name the camera as their target, until they are linked or a second passed without
    // (see serveUnlinkedReaders); what the metadata names as each stream's target; the serials of the
    // camera nodes listed. Loop thread only.
    struct WaitingReader {
        QByteArray target; // from its own properties
        bool dontReconnect = false;
        bool listedAtConnect = false;
        uint64_t dueNs = UINT64_MAX; // CLOCK_MONOTONIC
    };
    std::map<uint32_t, WaitingReader> waitingReaders_;
    std::map<uint32_t, QByteArray> metadataTargets_;
    std::map<uint32_t, QByteArray> cameraSerials_;
    uint32_t sharedId_ = UINT32_MAX;
    QByteArray sharedSerial_; // the shared node's, once listed
    // Nodes that may be such readers, bound to read their properties (the listing names few of them).
    std::map<uint32_t, std::unique_ptr<NodeProbe>> nodeProbes_;
    pw_metadata* metadata_ = nullptr; // the session manager's "default" metadata, once listed
    uint32_t metadataId_ = UINT32_MAX;
    uint32_t anchorId_ = UINT32_MAX;
    QByteArray anchorSerial_;
    pw_proxy* anchorProxy_ = nullptr; // the anchor this connection made; it stays when we go
    // Proxies let go of once PipeWire removed their objects; loop thread.
    std::set<pw_proxy*> awaitingRemoval_;
    int listedSync_ = -1;    // answered once PipeWire listed everything it had at connect
    int anchorSync_ = -1;    // answered once the anchor made at connect is listed
    bool published_ = false; // the nodes are connected on this connection
};

} // namespace velmora::platform::camera
