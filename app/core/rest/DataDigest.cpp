/*
 * Hashes a byte array in one call and returns the raw digest, not hex text.
 */
#include "app/core/rest/DataDigest.h"

#include <QCryptographicHash>

namespace velmora {

QByteArray digest(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace velmora
