/*
 * Builds and reads the text of requests and answers: cutting text between markers and into record
 * lists, GBK form encoding, and UTF-8 percent encoding and decoding one code unit at a time. It
 * also makes an MD5 digest of a UTF-8 form. Each function works only on its arguments. The UTF-8
 * encoders share forEachUtf8Byte and appendPercentByte, and elementValue is TextBetween with tags
 * built from the name.
 */
#include "net/textutil.h"

#include "net/codepage.h"

#include <QCryptographicHash>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendPercentByte(QString& out, unsigned byte)
{
    out += u'%';
    out += QLatin1Char(kHexDigits[(byte >> 4) & 0xF]);
    out += QLatin1Char(kHexDigits[byte & 0xF]);
}

// The UTF-8 form of one code unit, surrogate halves included (three bytes each).
template <typename Sink> void forEachUtf8Byte(char16_t c, Sink&& sink)
{
    if (c < 0x80) {
        sink(c);
    } else if (c < 0x800) {
        sink(0xC0 | (c >> 6));
        sink(0x80 | (c & 0x3F));
    } else {
        // Every value from 0x800 up, a lone surrogate half too, takes three bytes: U+4E2D gives E4
        // B8 AD.
        sink(0xE0 | (c >> 12));
        sink(0x80 | ((c >> 6) & 0x3F));
        sink(0x80 | (c & 0x3F));
    }
}

bool keptByUrlEncodeGbk(char16_t c)
{
    return c == u'*' || c == u'-' || c == u'.' || c == u'@' || c == u'_' || (c >= u'0' && c <= u'9') ||
           (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// The hex field at 0-based position `at`: the two characters there, or the one left when
// the text ends after it. No character, or one that is no hex digit, is a failure.
std::optional<unsigned> hexField(const QString& text, qsizetype at)
{
    // Past the end there is no field, so a trailing "%" fails.
    if (at >= text.size())
        return std::nullopt;
    // One character left reads as one digit: "%A" at the end gives 10.
    const qsizetype len = std::min<qsizetype>(2, text.size() - at);
    unsigned value = 0;
    for (qsizetype k = 0; k < len; ++k) {
        const int digit = hexValue(text.at(at + k));
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + unsigned(digit);
    }
    return value;
}

} // namespace

QString TextBetween(const QString& text, const QString& startMarker, const QString& endMarker,
                    const QString& anchor)
{
    qsizetype from = 0;
    if (!anchor.isEmpty()) {
        // An anchor that is not found leaves the search at the start instead of failing.
        const qsizetype at = text.indexOf(anchor);
        if (at >= 0)
            from = at;
    }
    const qsizetype p = text.indexOf(startMarker, from);
    if (p < 0)
        return QString();
    // Searched from where the start marker begins, so an end marker inside it counts.
    const qsizetype q = text.indexOf(endMarker, p);
    if (q < 0)
        return QString();
    const qsizetype valueStart = p + startMarker.size();
    const qsizetype length = q - valueStart;
    // Also catches an end marker found inside the start marker itself, which makes the length
    // negative.
    if (length <= 0)
        return QString();
    return text.mid(valueStart, length);
}

QString UrlEncodeGbk(const QString& text)
{
    QString out;
    out.reserve(text.size() * 3);
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = text.at(i).unicode();
        // Space is checked before the kept set and gives '+'; '+' itself is not kept and becomes
        // "%2B".
        if (c == u' ') {
            out += u'+';
            ++i;
        } else if (keptByUrlEncodeGbk(c)) {
            out += QChar(c);
            ++i;
        } else if (c < 0x80) {
            appendPercentByte(out, c); // GBK keeps ASCII as it is
            ++i;
        } else {
            // One conversion per run of characters beyond ASCII keeps long texts linear.
            qsizetype end = i + 1;
            // A run ends at the first ASCII code unit, so the two halves of a surrogate pair go
            // into one conversion together.
            while (end < n && text.at(end).unicode() >= 0x80)
                ++end;
            const QByteArray bytes = gbkEncode(text.mid(i, end - i));
            for (const char b : bytes)
                appendPercentByte(out, static_cast<unsigned char>(b));
            i = end;
        }
    }
    return out;
}

QString Utf8PercentEncode(const QString& text)
{
    QString out;
    out.reserve(text.size() * 3);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x80)
            out += ch;
        else
            forEachUtf8Byte(c, [&out](unsigned b) { appendPercentByte(out, b); });
    }
    return out;
}

std::optional<QString> Utf8PercentDecode(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0; // 0-based: the field "at i+k" of 1-based counting is at i+k here too
    while (i < n) {
        const QChar ch = text.at(i);
        if (ch == u'+') {
            out += u' ';
            ++i;
        } else if (ch == u'%') {
            const auto v = hexField(text, i + 1);
            if (!v)
                return std::nullopt;
            // A lead byte below 0x80 stands alone, so "%41" gives 'A' and three characters are
            // consumed.
            if (*v < 0x80) {
                out += QChar(char16_t(*v));
                i += 3;
            } else if (*v >= 0xC0 && *v <= 0xDF) {
                const auto w = hexField(text, i + 4);
                if (!w)
                    return std::nullopt;
                out += QChar(char16_t(((*v & 0x1F) << 6) | (*w & 0x3F)));
                i += 6;
            } else {
                // Any other lead byte is read as the start of three bytes, with fields at i+4 and
                // i+7, and only its low four bits count.
                const auto w = hexField(text, i + 4);
                if (!w)
                    return std::nullopt;
                const auto x = hexField(text, i + 7);
                if (!x)
                    return std::nullopt;
                out += QChar(char16_t(((*v & 0x0F) << 12) | ((*w & 0x3F) << 6) | (*x & 0x3F)));
                i += 9;
            }
        } else {
            out += ch;
            ++i;
        }
    }
    return out;
}

QByteArray TextToUtf8Bytes(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() * 3);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // '+' becomes byte 0x20 here, so "a+b" and "a b" digest alike.
        if (c == u'+')
            out += char(0x20);
        else
            forEachUtf8Byte(c, [&out](unsigned b) { out += char(b); });
    }
    return out;
}

QString Md5Hex(const QString& text, int mode)
{
    const QByteArray hex = QCryptographicHash::hash(TextToUtf8Bytes(text), QCryptographicHash::Md5).toHex();
    if (mode == 16)
        return QString::fromLatin1(hex.mid(8, 16)); // digest bytes 4 to 11
    return QString::fromLatin1(hex.toUpper());
}

QStringList readRecordList(const QString& text, const QString& marker, qsizetype maxRecords)
{
    QStringList pieces;
    if (text.isEmpty() || marker.isEmpty())
        return pieces;
    // Whatever stands before the first marker is no record.
    qsizetype at = text.indexOf(marker, 0, Qt::CaseSensitive);
    // A negative maxRecords means no cap; a cap of 0 reads nothing.
    while (at >= 0 && (maxRecords < 0 || pieces.size() < maxRecords)) {
        const qsizetype start = at + marker.size();
        at = text.indexOf(marker, start, Qt::CaseSensitive);
        // Each record runs to the next marker and the last one to the end of the text: "x|a||b"
        // with marker "|" gives "a", an empty record and "b".
        pieces.append(text.sliced(start, (at < 0 ? text.size() : at) - start));
    }
    return pieces;
}

QString elementValue(const QString& piece, const QString& name)
{
    // Tags are matched exactly and with case, so "<Name>" is not found for name "name".
    return TextBetween(piece, u'<' + name + u'>', "</"_L1 + name + u'>');
}

QString encodeUnreserved(const QString& value)
{
    // toPercentEncoding works on the UTF-8 form of the text, and its output is ASCII, so Latin-1
    // reads it unchanged.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
