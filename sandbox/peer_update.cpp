// The maker's update feed: the list of updates and the files it offers.
#include "sandbox/pages.h"
#include "sandbox/peers.h"
#include "sandbox/reply.h"
#include "sandbox/state.h"

using namespace Qt::StringLiterals;

namespace sandbox {

namespace {

// Builds one feed item from name, version and url as child elements, followed by `extra` as given
// (the signature, if any). The item ends in CRLF so that the items stack line by line inside the
// <updates> document.
QString entry(const QString& name, const QString& version, const QString& url, const QString& extra = {})
{
    return u"<update>"_s + element(u"name"_s, name) + element(u"version"_s, version) +
           element(u"url"_s, url) + extra + u"</update>\r\n"_s;
}

void updateList(State& state, const Request&, httplib::Response& res)
{
    const QString base = state.at.baseUrl(Service::UpdateFeed);
    QString items = entry(u"TBZS"_s, u"230"_s, base + u"/download/tbzs.exe"_s);
    if (const auto& update = state.update) {
        // offerUpdate leaves `files` empty and offerRelease fills it, so a non-empty list is what
        // marks a release.
        const bool release = !update->files.isEmpty();
        QString signature;
        if (update->signature != UpdateSignature::Missing) {
            // The signed text depends on the kind of offer: the version and file list for a
            // release, or the version and the single file's bytes otherwise.
            QByteArray sig = state.key.sign(release ? releaseListSignedText(update->version, update->files)
                                                    : updateSignedText(update->version, update->file));
            // Wrong flips the lowest bit of the first byte, so the signature is still valid base64
            // of the right length but no longer verifies. An empty signature is left as it is.
            if (update->signature == UpdateSignature::Wrong && !sig.isEmpty())
                sig[0] = static_cast<char>(sig[0] ^ 0x01);
            signature = element(u"signature"_s, QString::fromLatin1(sig.toBase64()));
        }
        if (release) {
            // The entry's own values first, then one <file> element for each file of the release.
            QString files;
            // Each url is <base>/download/ordalo-<version>/<name>, the same path updateFile
            // compares against. Size and sha256 are computed from the bytes held in the offer.
            for (const auto& [name, bytes] : update->files)
                files += u"<file>"_s + element(u"name"_s, name) +
                         element(u"size"_s, QString::number(bytes.size())) +
                         element(u"sha256"_s, QString::fromLatin1(sha256Hex(bytes))) +
                         element(u"url"_s, base + u"/download/ordalo-%1/%2"_s.arg(update->version, name)) +
                         u"</file>"_s;
            items += u"<update>"_s + element(u"name"_s, u"TOLV"_s) + element(u"version"_s, update->version) +
                     signature + files + u"</update>\r\n"_s;
        } else {
            items += entry(u"TOLV"_s, update->version,
                           base + u"/download/ordalo-%1.bin"_s.arg(update->version), signature);
        }
    }
    items += entry(u"TBMJ"_s, u"1502"_s, base + u"/download/tbmj.exe"_s);
    sendGbk(res, xmlDocument(u"updates"_s, items), "text/xml");
}

void notFound(State&, const Request&, httplib::Response& res)
{
    sendNotFound(res, u"没有这个文件。"_s);
}

// Release files are served only on an exact path match. For version "2.1" and file "app.exe", that
// path is "/download/ordalo-2.1/app.exe". The single file is served at
// /download/ordalo-<version>.bin, and any other path under the route gets the 404 page.
void updateFile(State& state, const Request& request, httplib::Response& res)
{
    if (!state.update)
        return notFound(state, request, res);
    const QByteArray prefix = "/download/ordalo-" + state.update->version.toUtf8();
    for (const auto& [name, bytes] : state.update->files) {
        if (request.path == prefix + '/' + name.toUtf8()) {
            res.set_content(str(bytes), "application/octet-stream");
            return;
        }
    }
    // A release has no .bin download, so its .bin path is answered like any other unknown path.
    if (!state.update->files.isEmpty() || request.path != prefix + ".bin")
        return notFound(state, request, res);
    res.set_content(str(state.update->file), "application/octet-stream");
}

} // namespace

const Peer& updateFeedPeer()
{
    // The ordalo-* route sends download paths here. updateFile then does its own exact matching
    // against the offer.
    static const Route routes[] = {
        {nullptr, "/api/sys/subsys.asp", need::Nothing, updateList},
        {nullptr, "/download/ordalo-*", need::Nothing, updateFile},
    };
    // Function-local statics are built once, so every caller gets a reference to the same table.
    static const Peer peer{routes, notFound};
    return peer;
}

} // namespace sandbox
