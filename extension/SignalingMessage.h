#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace velmora::extension {

struct SignalingMessageRegister {
    QString id;
    QString type; // "register_main" or "want-to-watch"

    QByteArray encode() const;
};

struct SDP {
    QString sdp;
};

struct Candidate {
    QString sdp;
    int32_t sdpMLineIndex = 0;
    QString sdpMid;
};

struct SignalingMessage {
    QString id;
    QString type;
    std::optional<SDP> sessionDescription;
    std::optional<Candidate> candidate;

    struct Decoded;
    QByteArray encode() const;
    // Strict: a missing or null required member, or a member of the wrong JSON type, rejects the whole
    // message. Unknown keys are ignored; an optional member given as null counts as absent.
    static Decoded decode(const QByteArray& json);
};

struct SignalingMessage::Decoded {
    std::optional<SignalingMessage> message;
    QString error; // set when message is empty
};

} // namespace velmora::extension
