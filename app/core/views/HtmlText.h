#pragma once

#include <QString>
#include <QTextDocumentFragment>
#include <optional>

namespace velmora {

// Rich text from HTML (product descriptions); none when the text cannot be encoded as UTF-8.
// The text is only laid out: no script runs and nothing is fetched.
std::optional<QTextDocumentFragment> htmlToAttributedString(const QString& html);

} // namespace velmora
