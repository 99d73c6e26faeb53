#include "RecordingFixtures.h"

extern "C" {

struct VelmoraStuckDecoder {
    GstElement parent;
};

struct VelmoraStuckDecoderClass {
    GstElementClass parent;
};

} // extern "C"

namespace {

std::atomic<int> taken{0};

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-vp8"));
GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw"));

GstFlowReturn swallowBuffer(GstPad*, GstObject*, GstBuffer* buffer) {
    taken.fetch_add(1);
    gst_buffer_unref(buffer);
    return GST_FLOW_OK;
}

gboolean swallowEvent(GstPad*, GstObject*, GstEvent* event) {
    gst_event_unref(event);
    return TRUE;
}

} // namespace

extern "C" {

G_DEFINE_TYPE(VelmoraStuckDecoder, velmora_stuck_decoder, GST_TYPE_ELEMENT)

static void velmora_stuck_decoder_class_init(VelmoraStuckDecoderClass* klass) {
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "Stuck VP8 decoder", "Codec/Decoder/Video",
                                          "Takes every frame and gives none", "VELMORA tests");
}

static void velmora_stuck_decoder_init(VelmoraStuckDecoder* self) {
    GstPad* sink = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    gst_pad_set_chain_function(sink, swallowBuffer);
    gst_pad_set_event_function(sink, swallowEvent);
    gst_element_add_pad(GST_ELEMENT(self), sink);
    gst_element_add_pad(GST_ELEMENT(self), gst_pad_new_from_static_template(&srcTemplate, "src"));
}

} // extern "C"

namespace velmora::test {

namespace {
constexpr const char* factoryName = "velmorastuckvp8dec";
}

StuckVideoDecoder::StuckVideoDecoder() {
    platform::gstreamer::ensureInitialized();
    GstRegistry* registry = gst_registry_get();
    feature_ = gst_registry_lookup_feature(registry, factoryName);
    if (!feature_) {
        gst_element_register(nullptr, factoryName, GST_RANK_NONE, velmora_stuck_decoder_get_type());
        feature_ = gst_registry_lookup_feature(registry, factoryName);
    }
    taken = 0;
    if (feature_)
        gst_plugin_feature_set_rank(feature_, GST_RANK_PRIMARY + 100);
}

StuckVideoDecoder::~StuckVideoDecoder() {
    if (!feature_)
        return;
    // Left registered, but never chosen again.
    gst_plugin_feature_set_rank(feature_, GST_RANK_NONE);
    gst_object_unref(feature_);
}

int StuckVideoDecoder::framesTaken() {
    return taken.load();
}

} // namespace velmora::test
