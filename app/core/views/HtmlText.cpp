#include "app/core/views/HtmlText.h"

#include <QStringEncoder>

namespace velmora {

std::optional<QTextDocumentFragment> htmlToAttributedString(const QString& html) {
    // Lone surrogates cannot be encoded without loss.
    QStringEncoder encoder(QStringEncoder::Utf8);
    const QByteArray bytes = encoder.encode(html);
    if (encoder.hasError())
        return std::nullopt;
    return QTextDocumentFragment::fromHtml(QString::fromUtf8(bytes));
}

} // namespace velmora
