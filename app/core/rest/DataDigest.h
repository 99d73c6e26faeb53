#pragma once

#include <QByteArray>

namespace velmora {

// The 32-byte SHA-256 digest of the bytes.
QByteArray digest(const QByteArray& bytes);

} // namespace velmora
