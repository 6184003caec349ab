// The URL codecs over arbitrary UTF-16, lone surrogates included.
#include "fuzzsupport.h"
#include "targets.h"

#include "net/textutil.h"

void fuzzPercentDecode(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    // The first byte picks how the rest becomes text: raw UTF-16 reaches every code unit.
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    const QString text = (data[0] & 1) ? QString(reinterpret_cast<const QChar*>(rest.constData()), rest.size() / 2)
                                       : QString::fromUtf8(rest);

    const std::optional<QString> decoded = Utf8PercentDecode(text);
    if (decoded)
        fuzz::check(decoded->size() <= text.size(), "decoding made the text longer");

    // What the encoder writes, the decoder reads back, unless '%' or '+' stand in the text
    // as themselves (the encoder keeps them).
    const QString encoded = Utf8PercentEncode(text);
    if (!text.contains(u'%') && !text.contains(u'+')) {
        const std::optional<QString> back = Utf8PercentDecode(encoded);
        fuzz::check(back && *back == text, "Utf8PercentDecode(Utf8PercentEncode(x)) != x");
    }

    const QString form = UrlEncodeGbk(text);
    for (const QChar c : form) {
        const char16_t u = c.unicode();
        const bool allowed = u == u'+' || u == u'%' || u == u'*' || u == u'-' || u == u'.' || u == u'@' || u == u'_' ||
                             (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
        fuzz::check(allowed, "UrlEncodeGbk left a character unencoded");
    }

    const QString unreserved = encodeUnreserved(text);
    for (const QChar c : unreserved)
        fuzz::check(c.unicode() < 0x80 && c != u'&' && c != u'#' && c != u'=' && c != u'?', "encodeUnreserved");

    fuzz::check(Md5Hex(text).size() == 32 && Md5Hex(text, 16).size() == 16, "digest length");
}

ORDALO_FUZZ_TARGET(fuzzPercentDecode)
