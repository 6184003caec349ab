#pragma once

// Addresses taken from answers (pictures, template pages) on their way to a background read or
// to the desktop's browser, where a strict URL parser stands between them and the network.

#include <QString>
#include <QUrl>

namespace net {

// The characters that a strict parser refuses but a page or a seller writes anyway, as "%XX":
// controls, space, DEL and " < > \ ^ ` { | }, and a '%' that begins no "%XX" (as "%25").
// Everything else, a "%XX" already in place and non-ASCII text included, stays as it is.
QString encodeLooseAddress(const QString& address);

// The address as a URL when, once encoded, it is an http or https address with a host; an
// invalid (empty) URL for anything else, so that no other scheme is ever fetched or opened.
QUrl webAddress(const QString& address);

} // namespace net
