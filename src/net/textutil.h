#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Pure text helpers with which every answer is read and every request value is built.
// A "character" is one UTF-16 code unit: surrogate halves are treated each on its own.

// Text between the first startMarker at or after the anchor's first occurrence (or the
// start, when the anchor is empty or absent) and the first endMarker searched from where
// startMarker begins. Empty on any miss or a zero or negative length.
QString TextBetween(const QString& text, const QString& startMarker, const QString& endMarker,
                    const QString& anchor = QString());

// Form-encodes for the shop-administration site: space -> '+', [*-.0-9@A-Z_a-z] kept,
// everything else as its GBK bytes "%XX" (upper-case hex); what GBK lacks is "%3F".
QString UrlEncodeGbk(const QString& text);

// Non-ASCII code units as percent-encoded UTF-8 (surrogate halves each as three bytes);
// ASCII, '%', '&', '+' included, stays as it is.
QString Utf8PercentEncode(const QString& text);

// '+' -> space and "%XX" UTF-8 sequences back to text; nothing at all when a field that
// has to be read is not a hex number.
std::optional<QString> Utf8PercentDecode(const QString& text);

// The bytes that Md5Hex digests: UTF-8, except '+' -> 0x20 and surrogate halves each as
// a three-byte sequence.
QByteArray TextToUtf8Bytes(const QString& text);

// MD5 of TextToUtf8Bytes(text): mode 16 gives the middle 16 digits in lower case, any
// other mode all 32 digits in upper case.
QString Md5Hex(const QString& text, int mode = 0);

// Record lists of the maker's services: the text cut at every marker, the piece before
// the first marker dropped. An empty text or one without the marker has no records.
// With maxRecords >= 0, reading stops after that many records; the rest is never looked at.
QStringList readRecordList(const QString& text, const QString& marker, qsizetype maxRecords = -1);

// TextBetween(piece, "<name>", "</name>"): the first element of that exact name.
QString elementValue(const QString& piece, const QString& name);

// Percent-encodes UTF-8 outside the unreserved set (A-Z a-z 0-9 - . _ ~). Used for values
// taken from answers that go into a request address; ordinary ids and tokens are unchanged.
QString encodeUnreserved(const QString& value);
