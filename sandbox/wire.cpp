/*
 * Converts text between QString and the bytes sent on the wire: GBK with a UTF-8 fallback,
 * percent-encoding and decoding, form and cookie parsing, random hex and XML escaping. None of the
 * functions keeps state between calls; Form::parse decodes a body once into ordered name-value
 * pairs, and its lookups then scan those pairs.
 */
#include "sandbox/wire.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <openssl/rand.h>

using namespace Qt::StringLiterals;

namespace sandbox {

// Falls back to UTF-8 when the Qt build has no GBK codec, so the bytes are then not GBK; fromGbk
// mirrors this.
QByteArray toGbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    if (!encoder.isValid())
        return text.toUtf8();
    return encoder.encode(text);
}

QString fromGbk(const QByteArray& bytes)
{
    QStringDecoder decoder("GBK");
    if (!decoder.isValid())
        return QString::fromUtf8(bytes);
    return decoder.decode(bytes);
}

namespace {

// -1 marks a character that is not a hex digit; percentDecode checks both digits before it uses
// either.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool keptByForm(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'*' ||
           c == u'-' || c == u'.' || c == u'@' || c == u'_';
}

// Every byte becomes three characters with upper-case hex, whether or not it is printable: 0xD6
// gives "%D6".
QString percentBytes(const QByteArray& bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        out += u'%';
        out += QLatin1Char(kHex[u >> 4]);
        out += QLatin1Char(kHex[u & 0xF]);
    }
    return out;
}

} // namespace

QByteArray percentDecode(const QByteArray& text, bool plusIsSpace)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        // With plusIsSpace off, '+' is copied as it is, and "%2B" still decodes to '+', so an
        // encoded plus never turns into a space.
        if (c == '+' && plusIsSpace) {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text.at(i + 1)) >= 0 &&
                   hexValue(text.at(i + 2)) >= 0) {
            // Example: "%41" gives 4*16+1 = 65, the byte 'A'. The check i + 2 < size ensures both
            // digits exist, so "%4" at the end is copied byte by byte. The i += 2 here and the
            // loop's ++i step past all three characters.
            out += static_cast<char>(hexValue(text.at(i + 1)) * 16 + hexValue(text.at(i + 2)));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Works one UTF-16 unit at a time: "a b!" gives "a+b" followed by the %XX of every byte toGbk
// yields for '!'.
QString urlEncodeGbk(const QString& text)
{
    QString out;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u' ')
            out += u'+';
        else if (keptByForm(c))
            out += ch;
        else
            out += percentBytes(toGbk(QString(ch)));
    }
    return out;
}

// toPercentEncoding keeps only letters, digits and "-._~", so a space becomes "%20", not '+'.
QString urlEncodeUtf8(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

// "a=1&&b&c=x=y" yields (a,1), (b, empty) and (c, x=y): empty pieces are skipped, a piece without
// '=' gets an empty value, and only the first '=' splits.
Form Form::parse(const QByteArray& text)
{
    Form form;
    if (text.isEmpty())
        return form;
    for (const QByteArray& piece : text.split('&')) {
        if (piece.isEmpty())
            continue;
        const qsizetype eq = piece.indexOf('=');
        const QByteArray name = eq < 0 ? piece : piece.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : piece.mid(eq + 1);
        form.m_fields.append({percentDecode(name, true), percentDecode(value, true)});
    }
    return form;
}

bool Form::has(const QByteArray& name) const
{
    for (const auto& f : m_fields)
        if (f.first == name)
            return true;
    return false;
}

// m_fields keeps every repeat of a name, but this lookup stops at the first one, so bytes("a") on
// "a=1&a=2" gives "1".
QByteArray Form::bytes(const QByteArray& name) const
{
    for (const auto& f : m_fields)
        if (f.first == name)
            return f.second;
    return {};
}

QList<QByteArray> Form::names() const
{
    QList<QByteArray> out;
    for (const auto& f : m_fields)
        out.append(f.first);
    return out;
}

// Items are split on ';' and trimmed, and the first item whose name matches wins. eq > 0 skips
// items with no name, such as "=x". Example: the header "a=1; b = 2" with name "b" gives "2".
QByteArray cookieValue(const QByteArray& cookieHeader, const QByteArray& name)
{
    for (const QByteArray& part : cookieHeader.split(';')) {
        const QByteArray item = part.trimmed();
        const qsizetype eq = item.indexOf('=');
        if (eq > 0 && item.left(eq).trimmed() == name)
            return item.mid(eq + 1).trimmed();
    }
    return {};
}

// Gives 2 * byteCount characters. If the random source fails, the process ends through qFatal
// instead of returning bytes.
QByteArray randomHex(int byteCount)
{
    QByteArray raw(byteCount, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), byteCount) != 1)
        qFatal("no random bytes available");
    return raw.toHex();
}

// toHtmlEscaped covers &, <, > and the double quote; escaping the apostrophe as well lets the
// result sit inside either kind of quoted XML attribute.
QString xmlEscape(const QString& text)
{
    QString out = text.toHtmlEscaped();
    out.replace(u'\'', "&apos;"_L1);
    return out;
}

} // namespace sandbox
