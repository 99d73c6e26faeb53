/*
 * Reads hexadecimal colour text as one number and cuts each channel out of it by shifts. The
 * length of the text left after the "#", not its value, decides whether the last byte is alpha.
 */
#include "app/core/views/HexColor.h"

namespace velmora {

namespace {
int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// An optional "+", then one or more hexadecimal digits; anything else, or more than 64 bits, is 0.
quint64 parseHex(const QString& digits) {
    qsizetype i = digits.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (i == digits.size())
        return 0;
    quint64 value = 0;
    for (; i < digits.size(); ++i) {
        const int d = hexDigit(digits.at(i).unicode());
        // Above 2^60 - 1 the top four bits are in use, and the shift below would drop them.
        if (d < 0 || value > (~quint64{0} >> 4))
            return 0;
        value = (value << 4) | static_cast<quint64>(d);
    }
    return value;
}
} // namespace

QColor colorFromHex(const QString& hex) {
    QString digits = hex.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits = digits.mid(1).trimmed();
    const quint64 value = parseHex(digits);
    auto byte = [&](int shift) { return static_cast<int>((value >> shift) & 0xFF) / 255.0; };
    // "#FF800040" leaves eight characters: red 255, green 128, blue 0 and alpha 64, each over 255.
    if (digits.size() == 8)
        return QColor::fromRgbF(byte(24), byte(16), byte(8), byte(0));
    return QColor::fromRgbF(byte(16), byte(8), byte(0), 1.0);
}

} // namespace velmora
