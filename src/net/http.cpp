/*
 * Builds the UI thread's GET and form POST requests and turns their answers into text. Addresses,
 * header lines and bodies go out as GBK bytes, and answers come back decoded from GBK or, for a
 * POST that asks, from UTF-8. Each public call builds a net::Request and hands it to
 * net::performPumping or net::startBackgroundRequest. It then copies the net::Response into the
 * caller's HttpOutcome through tell and decodes the body.
 */
#include "net/http.h"

#include "net/codepage.h"
#include "net/transfer.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace {

constexpr QByteArrayView kPostAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";

// Header lines as the caller writes them, CR LF between lines, in the code page of the wire.
QList<QByteArray> splitHeaderLines(const QString& headerLines)
{
    QList<QByteArray> lines;
    // Splitting on LF alone and then trimming each piece also drops the CR before each LF and
    // every blank line, so "A: 1\r\n\r\nB: 2" gives two lines.
    for (const QStringView line : QStringView(headerLines).split(u'\n')) {
        const QStringView trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(gbkEncode(trimmed.toString()));
    }
    return lines;
}

// The start of an address on this host: "host[:port]" is reached over http; a host given with
// its scheme keeps it.
QString httpBase(const QString& host)
{
    if (host.startsWith("http://"_L1, Qt::CaseInsensitive) ||
        host.startsWith("https://"_L1, Qt::CaseInsensitive))
        return host;
    return "http://"_L1 + host;
}

const std::atomic_bool* cancelOf(const HttpOutcome* outcome)
{
    // A null outcome means no cancel flag, so the request runs until it ends by itself.
    return outcome ? outcome->cancel : nullptr;
}

} // namespace

void tell(HttpOutcome* outcome, const net::Response& response)
{
    if (!outcome)
        return;
    outcome->completed = response.completed;
    outcome->status = response.status;
    outcome->errorText = response.errorText;
    outcome->finalAddress = QString::fromLatin1(response.finalUrl);
    outcome->certificateRejected = response.certificateRejected;
}

net::Request textGetRequest(const QString& address, const QString& headerLines)
{
    net::Request request;
    request.method = "GET";
    // Only the GET address is trimmed here; formPostRequest encodes its address as given.
    request.url = gbkEncode(address.trimmed());
    request.headerLines = splitHeaderLines(headerLines);
    request.readBlockBytes = 2048;
    return request;
}

QString textOfGet(const net::Response& response)
{
    // One decoder for the whole body: a character is never cut in two.
    GbkStreamDecoder decoder;
    QString text = decoder.decode(response.body);
    text += decoder.finish();
    return text;
}

net::Request formPostRequest(const QString& address, const QString& headerLines, const QString& body)
{
    net::Request request;
    request.method = "POST";
    request.url = gbkEncode(address);
    request.headerLines = splitHeaderLines(headerLines);
    request.body = gbkEncode(body);
    request.http10 = true;
    request.userAgent = kPostAgent.toByteArray();
    request.readBlockBytes = 1000;
    request.kind = net::RequestKind::Form;
    return request;
}

QString textOfPost(const net::Response& response, bool decodeUtf8)
{
    QString text = decodeUtf8 ? Utf8BytesToText(response.body) : gbkDecode(response.body);
    text.remove(QChar(0));
    return text;
}

QString HttpGetText(const QString& address, const QString& headerLines, HttpOutcome* outcome)
{
    const net::Response response =
        net::performPumping(textGetRequest(address, headerLines), cancelOf(outcome));
    tell(outcome, response);
    // The text is made even when the request failed, from whatever body the response holds.
    return textOfGet(response);
}

bool HttpGetTextInBackground(const QString& address, QObject* receiver,
                             std::function<void(const QString& text, const HttpOutcome& outcome)> done)
{
    // Only the address is passed, so no header lines go out with this read.
    return net::startBackgroundRequest(textGetRequest(address), receiver, {},
                                       [done = std::move(done)](const net::Response& response) {
                                           HttpOutcome outcome;
                                           tell(&outcome, response);
                                           // An empty done is allowed: the request still runs and
                                           // its answer is dropped.
                                           if (done)
                                               done(textOfGet(response), outcome);
                                       });
}

QString HttpPostForm(const QString& host, const QString& path, const QString& headerLines,
                     const QString& body, bool decodeUtf8, HttpOutcome* outcome)
{
    if (host.trimmed().isEmpty()) {
        if (outcome)
            *outcome = HttpOutcome{outcome->cancel, false, 0, u"no host"_s, QString()};
        return QString();
    }
    QString target = path;
    if (!target.startsWith(u'/'))
        target.prepend(u'/');

    const net::Response response = net::performPumping(
        formPostRequest(httpBase(host.trimmed()) + target, headerLines, body), cancelOf(outcome));
    tell(outcome, response);
    return textOfPost(response, decodeUtf8);
}

QString Utf8BytesToText(const QByteArray& bytes)
{
    // A leading byte-order mark stays a character and a cut-off sequence at the end becomes
    // U+FFFD, as with the system's own converter.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}
