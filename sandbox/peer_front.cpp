// The marketplace's shop front pages: each shop as its published decoration shows it.
#include "sandbox/pages.h"
#include "sandbox/peers.h"
#include "sandbox/reply.h"
#include "sandbox/state.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace sandbox {

namespace {

// Answers 404 with a message page. It is the peer's fallback for unmatched paths and also the
// reply shopPage gives when the path or id does not resolve.
void notFound(State&, const Request&, httplib::Response& res)
{
    sendGbk(res, messagePage(u"店铺不存在"_s, u"没有找到这个店铺。"_s), "text/html", 404);
}

void shopPage(State& state, const Request& request, httplib::Response& res)
{
    // The route pattern "/shop*" lets through more than this expression accepts. For example,
    // "/shop12.htm" captures "12" and looks up shop 12, while "/shop12.html" or "/shopx.htm" ends
    // in notFound.
    static const QRegularExpression shopPath(u"^/shop(\\d+)\\.htm$"_s);
    const auto m = shopPath.match(QString::fromLatin1(request.path));
    const auto shop =
        m.hasMatch() ? state.model.shops.constFind(m.captured(1).toInt()) : state.model.shops.constEnd();
    if (shop == state.model.shops.constEnd())
        return notFound(state, request, res);
    sendGbk(res, frontPage(state.model.viewOf(*shop)));
}

void shopList(State& state, const Request&, httplib::Response& res)
{
    QString list;
    // Lists the shops in the container's order. Only the title is HTML-escaped; the id and edition
    // text go in as they are.
    for (const Shop& s : state.model.shops)
        list += u"<li><a href=\"/shop%1.htm\">%2</a> · %3</li>"_s.arg(s.shopId).arg(s.title.toHtmlEscaped(),
                                                                                    editionText(s.edition));
    // The list is spliced in by replacing the message page's "</div></body>". If that text were
    // absent, QString::replace would leave the page without the list.
    sendGbk(res, messagePage(u"沙盒店铺"_s, u"沙盒里的店铺："_s)
                     .replace(u"</div></body>"_s, u"<ul>"_s + list + u"</ul></div></body>"_s));
}

} // namespace

const Peer& frontPeer()
{
    static const Route routes[] = {
        {nullptr, "/shop*", need::Nothing, shopPage}, // /shop<id>.htm
        {nullptr, "/", need::Nothing, shopList},
    };
    static const Peer peer{routes, notFound};
    return peer;
}

} // namespace sandbox
