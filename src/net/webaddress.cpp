/*
 * Escapes what a strict URL parser refuses, then lets webAddress keep only http or https addresses
 * with a host.
 */
#include "net/webaddress.h"

using namespace Qt::StringLiterals;

namespace net {
namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool startsEscape(const QString& text, qsizetype at)
{
    // Both hex digits must exist: a '%' in the last two places, as in "a%2", is encoded as "%25".
    return at + 2 < text.size() && isHexDigit(text[at + 1]) && isHexDigit(text[at + 2]);
}

} // namespace

QString encodeLooseAddress(const QString& address)
{
    static const QString refused = uR"("<>\^`{|})"_s;
    QString out;
    out.reserve(address.size());
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address[i];
        const char16_t u = c.unicode();
        if (u <= 0x20 || u == 0x7F || refused.contains(c) || (u == u'%' && !startsEscape(address, i))) {
            out += u'%';
            // Only characters up to 0x7F reach here, so two hex digits suffice: a space, 0x20,
            // becomes "%20".
            out += QChar(u"0123456789ABCDEF"[u >> 4]);
            out += QChar(u"0123456789ABCDEF"[u & 0xF]);
        } else {
            out += c;
        }
    }
    return out;
}

QUrl webAddress(const QString& address)
{
    const QUrl url(encodeLooseAddress(address), QUrl::StrictMode);
    const QString scheme = url.scheme();
    // The check is made after encoding, so an address that fails only on loose characters still
    // passes.
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http"_L1 && scheme != "https"_L1))
        return QUrl();
    return url;
}

} // namespace net
