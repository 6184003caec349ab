#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

// Byte-level helpers for what travels on the wire: GBK text, form and query fields,
// cookies. Everything here is pure and safe to call from any server thread.
namespace sandbox {

QByteArray toGbk(const QString& text);
QString fromGbk(const QByteArray& bytes);

// "%XX" to the byte, and '+' to a space when asked; a '%' not followed by two hex digits
// stays as it is, as lenient servers do.
QByteArray percentDecode(const QByteArray& text, bool plusIsSpace);

// The template service's own form encoding of its content fields: space as '+',
// [*-.0-9@A-Z_a-z] kept, everything else as the "%XX" of its GBK bytes.
QString urlEncodeGbk(const QString& text);

// Percent-encodes UTF-8 outside the unreserved set; for addresses the sandbox builds.
QString urlEncodeUtf8(const QString& text);

// Fields of a query string or a form body, in the order given, with names and values
// percent-decoded to bytes ('+' as space). The charset of the bytes is the caller's call.
class Form
{
public:
    Form() = default;
    static Form parse(const QByteArray& text);

    bool has(const QByteArray& name) const;
    QByteArray bytes(const QByteArray& name) const; // first occurrence; empty when absent
    QString gbk(const QByteArray& name) const { return fromGbk(bytes(name)); }
    QString utf8(const QByteArray& name) const { return QString::fromUtf8(bytes(name)); }
    QList<QByteArray> names() const;
    const QList<std::pair<QByteArray, QByteArray>>& fields() const { return m_fields; }

private:
    QList<std::pair<QByteArray, QByteArray>> m_fields;
};

// The value of one cookie in a Cookie header ("a=1; b=2"); empty when absent.
QByteArray cookieValue(const QByteArray& cookieHeader, const QByteArray& name);

// Lower-case hex of cryptographically random bytes.
QByteArray randomHex(int byteCount);

QString xmlEscape(const QString& text);

} // namespace sandbox
