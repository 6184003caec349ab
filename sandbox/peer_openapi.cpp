// The marketplace's open API: one method, the seller categories of a shop, behind the
// application key and MD5 signature checks (need::Signature).
#include "sandbox/pages.h"
#include "sandbox/peers.h"
#include "sandbox/reply.h"
#include "sandbox/signing.h"
#include "sandbox/state.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace sandbox {

namespace {

// The only method served; any other value of "method" gets error 22.
constexpr auto kOpenApiMethod = "taobao.sellercats.list.get"_L1;

using Params = QList<std::pair<QString, QString>>;

// Parameters from the query and, for a form POST, the body; values are UTF-8.
Params paramsOf(const Request& request)
{
    // Query fields come first, then the fields of a url-encoded POST body. Duplicates are kept,
    // and since param returns the first match, a query value wins over a body value of the same
    // name.
    Params params;
    for (const auto& [n, v] : request.query.fields())
        params.append({QString::fromUtf8(n), QString::fromUtf8(v)});
    if (request.method == "POST" && request.contentType.startsWith("application/x-www-form-urlencoded"))
        for (const auto& [n, v] : request.form.fields())
            params.append({QString::fromUtf8(n), QString::fromUtf8(v)});
    return params;
}

std::optional<QString> param(const Params& params, const char* name)
{
    // Returns the first value of that name. An absent parameter gives nullopt, while a present but
    // empty one gives an empty string and so passes the "missing" checks.
    for (const auto& [n, v] : params)
        if (n == QLatin1StringView(name))
            return v;
    return std::nullopt;
}

void answer(httplib::Response& res, const QString& xml)
{
    // Prefixes the XML declaration and sends the whole reply as UTF-8.
    res.set_content(str(u"<?xml version=\"1.0\" encoding=\"utf-8\" ?>"_s.toUtf8() + xml.toUtf8()),
                    "text/xml;charset=UTF-8");
}

void error(httplib::Response& res, int code, const QString& msg, const QString& subCode = {})
{
    // The code and msg are always written; a sub_code element is added only when one is given.
    QString xml = u"<error_response><code>%1</code><msg>%2</msg>"_s.arg(code).arg(msg);
    if (!subCode.isEmpty())
        xml += u"<sub_code>%1</sub_code>"_s.arg(subCode);
    answer(res, xml + u"</error_response>"_s);
}

// The first problem of a call, in the order the real service reports them.
std::optional<std::pair<int, QString>> problemOf(const State& state, const Params& params, QString* subCode)
{
    // The checks run in a fixed order and the first failure is the answer. For example, a call
    // with the right method but neither app_key nor sign gets 28, not 24.
    const auto method = param(params, "method");
    if (!method)
        return std::pair{21, u"Missing Method"_s};
    if (*method != kOpenApiMethod)
        return std::pair{22, u"Invalid Method"_s};
    const auto appKey = param(params, "app_key");
    if (!appKey)
        return std::pair{28, u"Missing App Key"_s};
    if (*appKey != state.options.appKey)
        return std::pair{29, u"Invalid App Key"_s};
    const auto timestamp = param(params, "timestamp");
    if (!timestamp)
        return std::pair{30, u"Missing Timestamp"_s};
    // The timestamp must match this layout exactly, otherwise it is invalid and gives 31. A window
    // of 0 or less turns off the age check. With a window of 600, a time 601 seconds in the past
    // or the future is refused.
    const QDateTime when = QDateTime::fromString(*timestamp, u"yyyy-MM-dd HH:mm:ss"_s);
    const int window = state.options.timestampWindowSeconds;
    if (!when.isValid() || (window > 0 && std::abs(when.secsTo(QDateTime::currentDateTime())) > window))
        return std::pair{31, u"Invalid Timestamp"_s};
    const auto version = param(params, "v");
    if (!version)
        return std::pair{32, u"Missing Version"_s};
    if (*version != "2.0"_L1)
        return std::pair{34, u"Unsupported Version"_s};
    // format and sign_method may be left out, defaulting to xml and md5. A present value of
    // anything else is refused.
    if (param(params, "format").value_or(u"xml"_s) != "xml"_L1)
        return std::pair{23, u"Invalid Format"_s};
    if (param(params, "sign_method").value_or(u"md5"_s) != "md5"_L1) {
        *subCode = u"isv.invalid-sign-method"_s;
        return std::pair{25, u"Invalid Signature"_s};
    }
    const auto sign = param(params, "sign");
    if (!sign)
        return std::pair{24, u"Missing Signature"_s};
    if (*sign != openApiSignature(params, state.appSecret))
        return std::pair{25, u"Invalid Signature"_s};
    return std::nullopt;
}

void sellerCategories(State& state, const Request& request, httplib::Response& res)
{
    // The parameters are collected again here, since the signature check and this handler each
    // call paramsOf.
    const auto nick = param(paramsOf(request), "nick");
    if (!nick || nick->isEmpty())
        return error(res, 40, u"Missing Required Arguments:nick"_s);
    const Shop* shop = state.model.shopOfNick(*nick);
    // An unknown nick is reported as error 15 with a parameter sub code, not as a missing
    // argument.
    if (!shop)
        return error(res, 15, u"Remote service error"_s, u"isv.invalid-parameter:nick"_s);
    QString cats;
    // Each category becomes one seller_cat, with its name XML-escaped, an empty pic_url and the
    // type manual_type.
    for (const Category& c : shop->categories)
        cats +=
            u"<seller_cat><cid>%1</cid><name>%2</name><parent_cid>%3</parent_cid><pic_url></pic_url><sort_order>%4</sort_order><type>manual_type</type></seller_cat>"_s
                .arg(c.cid)
                .arg(xmlEscape(c.name))
                .arg(c.parentCid)
                .arg(c.sortOrder);
    answer(
        res,
        u"<sellercats_list_get_response><seller_cats list=\"true\">%1</seller_cats></sellercats_list_get_response>"_s
            .arg(cats));
}

void notFound(State&, const Request&, httplib::Response& res)
{
    sendNotFound(res, u"找不到该页面。"_s);
}

} // namespace

// Returns true when problemOf finds nothing. Otherwise it writes the error response itself and
// returns false, so the caller only has to stop.
bool openApiCallValid(const State& state, const Request& request, httplib::Response& res)
{
    QString subCode;
    const auto problem = problemOf(state, paramsOf(request), &subCode);
    if (!problem)
        return true;
    error(res, problem->first, problem->second, subCode);
    return false;
}

const Peer& openApiPeer()
{
    static const Route routes[] = {
        {nullptr, "/router/rest", need::Signature, sellerCategories},
    };
    static const Peer peer{routes, notFound};
    return peer;
}

} // namespace sandbox
