#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

namespace velmora {

// The page's description of the lens it has just applied. Only `id` means something to us; the rest is
// carried as the page sent it.
struct SnapLensWebObject {
    struct LensCreator {
        QString displayName;
    };
    struct LensPreview {
        QString imageUrl;
        std::optional<qint64> imageSequenceSize;
        std::optional<QString> imageSequenceWebpUrlPattern;
    };
    struct LensSnapcode {
        QString imageUrl;
        QString deepLink;
    };

    QString id;
    QString name;
    QString iconUrl;
    QString cameraFacingPreference;
    LensCreator lensCreator;
    LensPreview preview;
    LensSnapcode snapcode;

    // The record, or the text of the first decoding error (keys are checked in declaration order).
    using DecodeResult = std::variant<SnapLensWebObject, QString>;
    static DecodeResult decode(const QByteArray& utf8Json);
};

} // namespace velmora
