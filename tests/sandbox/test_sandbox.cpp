// The sandbox's own checks, driven over HTTP the way a peer's client would: the login
// cookie, the form token, the open-API signature, and what each request does to the shop.
#include "sandbox/sandbox.h"
#include "sandbox/signing.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <httplib.h>
#include <openssl/evp.h>

using namespace Qt::StringLiterals;
using sandbox::Fault;
using sandbox::Sandbox;
using sandbox::Service;

namespace {

// text() decodes the body through sandbox::fromGbk so that Chinese markers can be searched as
// QString; status, body and headers keep the raw bytes.
struct Answer
{
    // -1 is left when httplib returns no result at all, as after a dropped connection, a body
    // shorter than its length, or a read timeout.
    int status = -1; // -1: no answer at all
    QByteArray body;
    // location and setCookie stay empty when the answer lacks that header.
    QByteArray location;
    QByteArray setCookie;
    QString text() const { return sandbox::fromGbk(body); }
};

// Sends the target exactly as given: no encoding, so a raw space goes out raw.
Answer send(const Sandbox& sb, Service s, const QByteArray& method, const QString& target,
            const QByteArray& cookie = {}, const QByteArray& body = {})
{
    // Each call opens a new connection to the given service's own address and port. Any method
    // other than "POST" is sent as GET, and POST bodies are labelled form-encoded.
    httplib::Client cli(sb.address(s).toStdString(), sb.port(s));
    cli.set_url_encode(false);
    // A request held by a hang fault ends either when the fault is removed or when the sandbox
    // stops. This 20-second read timeout only bounds a test that goes wrong.
    cli.set_read_timeout(20, 0);
    httplib::Headers headers;
    if (!cookie.isEmpty())
        headers.emplace("Cookie", cookie.toStdString());
    const std::string path = target.toStdString();
    const httplib::Result r =
        method == "POST" ? cli.Post(path, headers, body.toStdString(), "application/x-www-form-urlencoded")
                         : cli.Get(path, headers);
    Answer a;
    if (!r)
        return a;
    a.status = r->status;
    a.body = QByteArray::fromStdString(r->body);
    a.location = QByteArray::fromStdString(r->get_header_value("Location"));
    a.setCookie = QByteArray::fromStdString(r->get_header_value("Set-Cookie"));
    return a;
}

// Takes the text after the first start up to the next end, or returns empty when either is
// missing. For example, between("a shopId=7;b", "shopId=", ";") gives "7".
QString between(const QString& text, const QString& start, const QString& end)
{
    const qsizetype p = text.indexOf(start);
    if (p < 0)
        return {};
    const qsizetype q = text.indexOf(end, p + start.size());
    return q < 0 ? QString() : text.mid(p + start.size(), q - p - start.size());
}

// The signature covers the plain nick and timestamp, but the URL carries the UTF-8 percent-encoded
// nick and the timestamp as timestampOnWire. The same signed value can then travel with a raw
// space, %20 or +.
QString openApiTarget(const Sandbox& sb, const QString& nick, const QString& timestamp, const QString& secret,
                      const QString& timestampOnWire)
{
    const QString sign = sandbox::openApiSignature({{u"app_key"_s, sb.appKey()},
                                                    {u"format"_s, u"xml"_s},
                                                    {u"method"_s, u"taobao.sellercats.list.get"_s},
                                                    {u"nick"_s, nick},
                                                    {u"sign_method"_s, u"md5"_s},
                                                    {u"timestamp"_s, timestamp},
                                                    {u"v"_s, u"2.0"_s}},
                                                   secret);
    return u"/router/rest?app_key=%1&format=xml&method=taobao.sellercats.list.get&nick=%2&sign_method=md5&timestamp=%3&v=2.0&sign=%4"_s
        .arg(sb.appKey(), sandbox::urlEncodeUtf8(nick), timestampOnWire, sign);
}

// Ed25519 signs the whole message without a separate digest, so the digest argument is null. If
// the key or the context cannot be created, the result is false; both are freed on every path.
bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()), 32);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = key && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()),
                                     static_cast<size_t>(signature.size()),
                                     reinterpret_cast<const unsigned char*>(message.constData()),
                                     static_cast<size_t>(message.size())) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

} // namespace

// init starts sb afresh before every test function and cleanup stops it afterwards, so the shops,
// faults and log one test changes never reach the next.
class TestSandbox : public QObject
{
    Q_OBJECT

    Sandbox sb;

    // Builds a Cookie header value of the form "cookie2=<value>" from a session made by logIn
    // without going through HTTP.
    QByteArray cookieOf(const sandbox::Session& s) const { return s.cookieName + '=' + s.cookie; }

private slots:
    // anyPorts lets every start pick free ports. This is what allows the extra Sandbox instances
    // created inside some tests to run beside sb.
    void init() { QVERIFY2(sb.start(sandbox::Options::anyPorts()), qPrintable(sb.errorText())); }
    void cleanup() { sb.stop(); }

    void loginSetsCookieAndShopPageCarriesEveryMarker()
    {
        const QString redirect = sb.baseUrl(Service::Store) + u"/shop/view_shop.htm"_s;
        // A wrong password must neither redirect nor set a cookie.
        const Answer wrong = send(sb, Service::Login, "POST", u"/member/login.jhtml"_s, {},
                                  "TPL_username=pro&TPL_password=nope&TPL_redirect_url=" +
                                      redirect.toUtf8().toPercentEncoding());
        QCOMPARE(wrong.status, 200);
        QVERIFY(wrong.setCookie.isEmpty());

        const Answer login = send(sb, Service::Login, "POST", u"/member/login.jhtml"_s, {},
                                  "TPL_username=pro&TPL_password=pro123&TPL_redirect_url=" +
                                      redirect.toUtf8().toPercentEncoding());
        QCOMPARE(login.status, 302);
        QCOMPARE(login.location, redirect.toUtf8());
        QVERIFY(login.setCookie.startsWith("cookie2="));
        QVERIFY(login.setCookie.contains("Path=/"));
        QVERIFY(!login.setCookie.contains("Domain")); // host-only: every port of the marketplace's address
        // Keeps only "cookie2=<value>" by cutting at the first ';', dropping Path and the other
        // attributes.
        const QByteArray cookie = login.setCookie.left(login.setCookie.indexOf(';'));

        const QString page = send(sb, Service::Store, "GET", u"/shop/view_shop.htm"_s, cookie).text();
        const sandbox::Shop shop = *sb.shop(Sandbox::kProfessionalOfferedShopId);
        // Each marker in the page's script is read between its name and the next ';' and compared
        // with the sandbox's own shop record.
        QCOMPARE(between(page, u"siteCategory="_s, u";"_s), u"2"_s);
        QCOMPARE(between(page, u"siteInstanceId="_s, u";"_s), QString::number(shop.sid));
        QCOMPARE(between(page, u"pageId="_s, u";"_s), QString::number(shop.pageId));
        QCOMPARE(between(page, u"shopId="_s, u";"_s), QString::number(shop.shopId));
        QCOMPARE(between(page, u"data-componentid=\"23\" data-widgetid=\""_s, u"\">"_s),
                 QString::number(shop.site.layout.headerWidgetId()));
        QCOMPARE(between(page, u"data-componentid=\"33\" data-widgetid=\""_s, u"\">"_s),
                 QString::number(shop.site.layout.footerWidgetId()));
        // The nick appears percent-encoded in the page, so it is decoded before comparing.
        QCOMPARE(QUrl::fromPercentEncoding(between(page, u"user_nick\": \""_s, u"\","_s).toLatin1()),
                 u"云端数码"_s);
        // The form token must be present as lowercase hex in the J_TokenField input.
        QVERIFY(page.contains(QRegularExpression(u"id=\"J_TokenField\"[^>]*value=\"[0-9a-f]+\""_s)));

        // Not logged in: off to the login page, which comes back here afterwards.
        const Answer anonymous = send(sb, Service::Store, "GET", u"/shop/view_shop.htm"_s);
        QCOMPARE(anonymous.status, 302);
        QVERIFY(anonymous.location.startsWith(sb.baseUrl(Service::Login).toUtf8() +
                                              "/member/login.jhtml?style=mini&TPL_redirect_url="));

        // An account without a shop is sent to /shop/noshop.htm instead of to the shop page.
        const sandbox::Session noShop = *sb.logIn(u"noshop"_s, u"noshop123"_s);
        QCOMPARE(send(sb, Service::Store, "GET", u"/shop/view_shop.htm"_s, cookieOf(noShop)).location,
                 QByteArray("/shop/noshop.htm"));
    }

    void adminRequiresCookieAndToken()
    {
        const sandbox::Session s = *sb.logIn(u"basic"_s, u"basic123"_s);
        const sandbox::Shop before = *sb.shop(Sandbox::kBasicShopId);
        // Built by joining: the encoded parts must not meet QString::arg.
        const auto style = [&](const QString& token) {
            // Besides the action and sid, the query sets a skin value and two percent-encoded
            // background-color declarations. The successful save below must turn these into plain
            // colours.
            return u"/template/templateStyle.htm?action=template%2FCustomStyleAction&event_submit_do_saveTemplateStyle=true&sid="_s +
                   QString::number(before.sid) +
                   u"&bshow=1&hshow=1&tab=1&horizontalTab=1&hdbgimg=background-color%3A+%23123456%3B&bdbgimg="
                   u"background-color%3A+%23654321%3B"
                   u"&skinvalue=blue&_tb_token_="_s +
                   token;
        };

        // Without the cookie, even a valid token is sent to the login page.
        const Answer noCookie = send(sb, Service::ShopAdmin, "GET", style(QString::fromLatin1(s.token)));
        QCOMPARE(noCookie.status, 302);
        QVERIFY(noCookie.location.contains("/member/login.jhtml"));
        // With the cookie but a wrong token, the answer holds the login form and the shop's skin
        // value does not change.
        const Answer badToken = send(sb, Service::ShopAdmin, "GET", style(u"0000"_s), cookieOf(s));
        QVERIFY(badToken.text().contains(u"J_LoginForm"_s));
        QCOMPARE(sb.shop(Sandbox::kBasicShopId)->site.style.skinValue, before.site.style.skinValue);

        // Only the cookie and the right token together save the style.
        QVERIFY(send(sb, Service::ShopAdmin, "GET", style(QString::fromLatin1(s.token)), cookieOf(s))
                    .text()
                    .contains(u"\"success\":true"_s));
        const sandbox::Style after = sb.shop(Sandbox::kBasicShopId)->site.style;
        QCOMPARE(after.skinValue, u"blue"_s);
        QCOMPARE(after.headerColor, u"#123456"_s);
        QCOMPARE(after.bodyColor, u"#654321"_s);

        // The edition probe: the sixteen-space marker only for a professional shop.
        const QString probe =
            u"/design.htm?action=free_user_action&event_submit_do_free_shoufei=true&_tb_token_="_s;
        // The basic account's probe answer must lack the marker. The professional "switched"
        // account's answer must contain it.
        QVERIFY(!send(sb, Service::ShopAdmin, "GET", probe + QString::fromLatin1(s.token), cookieOf(s))
                     .text()
                     .contains(u"                专业版"_s));
        const sandbox::Session pro = *sb.logIn(u"switched"_s, u"switched123"_s);
        QVERIFY(send(sb, Service::ShopAdmin, "GET", probe + QString::fromLatin1(pro.token), cookieOf(pro))
                    .text()
                    .contains(u"                专业版"_s));
    }

    void decorationRequestsChangeTheShop()
    {
        const sandbox::Session s = *sb.logIn(u"switched"_s, u"switched123"_s);
        const QByteArray cookie = cookieOf(s);
        const QString token = QString::fromLatin1(s.token);
        sandbox::Shop shop = *sb.shop(Sandbox::kProfessionalSwitchedShopId);
        // %1 and %2 are the header and footer widget ids. Every other module carries id 0, and the
        // keys are unquoted as the admin accepts them.
        const QString pageJson =
            u"{hd:[{id:%1,pid:23,main:[{id:0,pid:5001},{id:0,pid:5002}]}],bd:[{id:0,pid:231,main:[{id:0,pid:"
            u"5003},{id:0,pid:5003}]},"
            u"{id:0,pid:1,main:[{id:0,pid:4004}],sub:[{id:0,pid:4010}]}],ft:[{id:%2,pid:33,main:[]}]}"_s;
        // Parts of this URL are filled by chained arg calls. pagejson goes last and is already
        // GBK-encoded, so no placeholder can appear inside it.
        const QString layoutOpt =
            u"/layout/layoutOpt.htm?_tb_token_=%1&opt=layout&sid=%2&pageId=%3&pagejson=%4"_s;

        // A stale header id is refused and changes nothing.
        QVERIFY(send(sb, Service::ShopAdmin, "GET",
                     layoutOpt.arg(token)
                         .arg(shop.sid)
                         .arg(shop.pageId)
                         .arg(sandbox::urlEncodeGbk(pageJson.arg(1).arg(shop.site.layout.footerWidgetId()))),
                     cookie)
                    .text()
                    .contains(u"\"success\":false"_s));
        // With the shop's real header and footer ids, the same layout is accepted and replaces the
        // page's modules.
        QVERIFY(send(sb, Service::ShopAdmin, "GET",
                     layoutOpt.arg(token)
                         .arg(shop.sid)
                         .arg(shop.pageId)
                         .arg(sandbox::urlEncodeGbk(pageJson.arg(shop.site.layout.headerWidgetId())
                                                        .arg(shop.site.layout.footerWidgetId()))),
                     cookie)
                    .text()
                    .contains(u"\"success\":true"_s));

        // The layout page names the modules the way the program finds them.
        const QString layout = send(sb, Service::ShopAdmin, "GET",
                                    u"/layout.htm?sid=%1&pageId=%2"_s.arg(shop.sid).arg(shop.pageId), cookie)
                                   .text();
        // Module ids are read from moduleForm.htm links. The banner is the first link on the page;
        // custom1 is the first link after the label's first occurrence; custom2 is the first link
        // after the label standing alone as element text.
        const QString link = u"moduleForm.htm?widgetId="_s;
        const QString banner = between(layout, link, u"&sid"_s);
        const QString custom1 = between(layout.mid(layout.indexOf(u"自定义内容区"_s)), link, u"&sid"_s);
        const QString custom2 = between(layout.mid(layout.indexOf(u">自定义内容区<"_s)), link, u"&sid"_s);
        // The shop is read again because the accepted layout replaced its modules.
        shop = *sb.shop(Sandbox::kProfessionalSwitchedShopId);
        QCOMPARE(shop.site.layout.module(banner.toLongLong())->pid, sandbox::pid::ShopSign);
        QCOMPARE(shop.site.layout.module(custom1.toLongLong())->pid, sandbox::pid::CustomContent);
        QCOMPARE(shop.site.layout.module(custom2.toLongLong())->pid, sandbox::pid::CustomContent);
        QVERIFY(custom1 != custom2);

        const QString picture = u"http://127.0.0.1/店招.png"_s;
        // The body is sent as Latin-1 bytes, which works because every non-ASCII character was
        // percent-encoded before.
        send(
            sb, Service::ShopAdmin, "POST", u"/module/moduleForm.htm?_input_charset=utf-8"_s, cookie,
            (u"action=module%2FModuleAction&event_submit_do_SaveParam=true&printInModule=true&isDefault=false&bannerType=default&showTitle=false&picture="_s +
             sandbox::urlEncodeGbk(picture) +
             u"&contentHight=120&navHight=30&widgetId=%1&sid=%2&pageId=%3&_tb_token_=%4"_s.arg(banner)
                 .arg(shop.sid)
                 .arg(shop.pageId)
                 .arg(token))
                .toLatin1());
        // Content is saved into the second custom module only, so the first must stay empty.
        send(
            sb, Service::ShopAdmin, "POST",
            u"/module/moduleSave.htm?_input_charset=utf-8&isDefault=false&showTitle=false&widgetId=%1&sid=%2&pageId=%3&_tb_token_=%4"_s
                .arg(custom2)
                .arg(shop.sid)
                .arg(shop.pageId)
                .arg(token),
            cookie, "content=" + sandbox::urlEncodeGbk(u"<p>欢迎光临 本店</p>"_s).toLatin1());
        // The save deletes both old categories, whose cids are joined in cats-del by an encoded
        // '&'. It adds two top-level categories, the first with one child, which gives three
        // records with the child stored right after its parent.
        const QList<qint64> oldCids = {shop.categories[0].cid, shop.categories[1].cid};
        send(
            sb, Service::ShopAdmin, "POST",
            u"/category/index.htm?action=category%2FCategoryAction&event_submit_do_save_category=true&_input_charset=utf-8"_s,
            cookie,
            (u"_tb_token_="_s + token + u"&data=%7B%22items%22%3A%5B"_s +
             sandbox::urlEncodeGbk(
                 u"{\"name\":\"游戏点卡\",\"children\":[{\"name\":\"网易\"}]},{\"name\":\"话费\"}"_s) +
             u"%5D%7D&cats-del="_s + QString::number(oldCids[0]) + u"%26"_s + QString::number(oldCids[1]))
                .toLatin1());

        shop = *sb.shop(Sandbox::kProfessionalSwitchedShopId);
        QCOMPARE(shop.site.layout.module(banner.toLongLong())->picture, picture);
        QCOMPARE(shop.site.layout.module(custom2.toLongLong())->content, u"<p>欢迎光临 本店</p>"_s);
        QCOMPARE(shop.site.layout.module(custom1.toLongLong())->content, QString());
        QCOMPARE(shop.categories.size(), 3);
        QCOMPARE(shop.categories[0].name, u"游戏点卡"_s);
        QCOMPARE(shop.categories[1].parentCid, shop.categories[0].cid);
        QCOMPARE(shop.categories[2].name, u"话费"_s);

        // Nothing shows on the front page before publication.
        const QString release =
            u"/releaseSite.htm?_input_charset=utf-8&sid=%1&_tb_token_=%2"_s.arg(shop.sid).arg(token);
        // Saved changes are not on the front page before the site is released.
        QVERIFY(!send(sb, Service::Front, "GET", u"/shop%1.htm"_s.arg(shop.shopId))
                     .text()
                     .contains(u"欢迎光临"_s));
        // With publishing blocked, the release answer lacks state "1". Once it is unblocked, the
        // same request succeeds and the front page shows the content, the HTML-escaped picture URL
        // and the child category.
        sb.setPublishable(shop.shopId, false);
        QVERIFY(!send(sb, Service::ShopAdmin, "GET", release, cookie).text().contains(u"state\":\"1"_s));
        sb.setPublishable(shop.shopId, true);
        QVERIFY(send(sb, Service::ShopAdmin, "GET", release, cookie).text().contains(u"state\":\"1"_s));
        const QString front = send(sb, Service::Front, "GET", u"/shop%1.htm"_s.arg(shop.shopId)).text();
        QVERIFY(front.contains(u"<p>欢迎光临 本店</p>"_s));
        QVERIFY(front.contains(picture.toHtmlEscaped()));
        QVERIFY(front.contains(u"网易"_s));
    }

    void switchMovesTheShopToANewSite()
    {
        const sandbox::Session s = *sb.logIn(u"pro"_s, u"pro123"_s);
        const QByteArray cookie = cookieOf(s);
        const sandbox::Shop before = *sb.shop(Sandbox::kProfessionalOfferedShopId);
        const QString layout = u"/layout.htm?sid=%1&pageId=%2"_s;
        // Before the switch, the offered shop's layout page shows the new-template offer.
        QVERIFY(send(sb, Service::ShopAdmin, "GET", layout.arg(before.sid).arg(before.pageId), cookie)
                    .text()
                    .contains(u"一键使用新模板"_s));

        // The switch request for a given sid, carrying the session's token.
        const auto switchTarget = [&](qint64 sid) {
            return u"/jsonResult.htm?ajax=true&sid="_s + QString::number(sid) + u"&_tb_token_="_s +
                   QString::fromLatin1(s.token) +
                   u"&action=transfer%2FSwitchAction&event_submit_do_bakAndSwitchToNew=true&opt=1"_s;
        };
        // The answer names the new sid. The shop keeps its pageId but gets a new site with new
        // widget ids, and the offer disappears from the new site's layout page.
        const QString answer = send(sb, Service::ShopAdmin, "GET", switchTarget(before.sid), cookie).text();
        const sandbox::Shop after = *sb.shop(Sandbox::kProfessionalOfferedShopId);
        QCOMPARE(between(answer, u"sid="_s, u"\","_s), QString::number(after.sid));
        QVERIFY(after.sid != before.sid);
        QCOMPARE(after.pageId, before.pageId);
        QVERIFY(after.site.layout.headerWidgetId() != before.site.layout.headerWidgetId());
        QVERIFY(!send(sb, Service::ShopAdmin, "GET", layout.arg(after.sid).arg(after.pageId), cookie)
                     .text()
                     .contains(u"一键使用新模板"_s));
        // A second switch has nothing to move: no sid in the answer.
        QVERIFY(
            !send(sb, Service::ShopAdmin, "GET", switchTarget(after.sid), cookie).text().contains(u"sid="_s));

        // The front page's header and footer data-id attributes follow the new site's widgets.
        const QString front = send(sb, Service::Front, "GET", u"/shop%1.htm"_s.arg(after.shopId)).text();
        QCOMPARE(between(front, u"23\" data-id=\""_s, u"\" data-max"_s),
                 QString::number(after.site.layout.headerWidgetId()));
        QCOMPARE(between(front, u"33\" data-id=\""_s, u"\" data-max"_s),
                 QString::number(after.site.layout.footerWidgetId()));
    }

    void openApiChecksKeyAndSignature_data()
    {
        // All three rows send the same signed timestamp, and each must be accepted. The sandbox
        // therefore has to read a raw space, %20 and + all as a space before checking the
        // signature.
        QTest::addColumn<QString>("onWire"); // how the timestamp's space travels
        QTest::newRow("raw space") << u" "_s;
        QTest::newRow("%20") << u"%20"_s;
        QTest::newRow("plus") << u"+"_s;
    }
    void openApiChecksKeyAndSignature()
    {
        QFETCH(QString, onWire);
        const QString nick = u"星河百货"_s;
        const QString ts = u"2011-05-20 10:30:00"_s;
        // For the "plus" row, "2011-05-20+10:30:00" goes on the wire while the signature covers
        // "2011-05-20 10:30:00".
        const QString wire = QString(ts).replace(u' ', onWire);
        const QString good =
            send(sb, Service::OpenApi, "GET", openApiTarget(sb, nick, ts, sb.appSecret(), wire)).text();
        const sandbox::Shop shop = *sb.shop(Sandbox::kProfessionalSwitchedShopId);
        // A good answer lists one seller_cat for each category of the shop with that nick, the
        // first cid first.
        QCOMPARE(good.count(u"<seller_cat>"_s), shop.categories.size());
        QCOMPARE(between(good, u"<cid>"_s, u"</cid>"_s), QString::number(shop.categories[0].cid));

        // A different secret makes the signature wrong. The answer is error code 25 with no
        // category data.
        const QString badSecret =
            send(sb, Service::OpenApi, "GET", openApiTarget(sb, nick, ts, u"0"_s.repeated(32), wire)).text();
        QVERIFY(badSecret.contains(u"<code>25</code>"_s));
        QVERIFY(!badSecret.contains(u"<seller_cat>"_s));
        // A signature over another nick than the one sent.
        QString otherNick = openApiTarget(sb, u"小鱼儿"_s, ts, sb.appSecret(), wire);
        // The URL signed over the other nick gets the real nick swapped in, so the parameters no
        // longer match their signature.
        otherNick.replace(sandbox::urlEncodeUtf8(u"小鱼儿"_s), sandbox::urlEncodeUtf8(nick));
        QVERIFY(send(sb, Service::OpenApi, "GET", otherNick).text().contains(u"<code>25</code>"_s));
        QString badKey = openApiTarget(sb, nick, ts, sb.appSecret(), wire);
        // Another app key gives code 29, a different error from a bad signature.
        badKey.replace(u"app_key="_s + sb.appKey(), u"app_key=87654321"_s);
        QVERIFY(send(sb, Service::OpenApi, "GET", badKey).text().contains(u"<code>29</code>"_s));
    }

    void feedOffersASignedUpdateOnlyWhenAsked()
    {
        // Until offerUpdate is called, the feed lists no TOLV entry.
        QVERIFY(!send(sb, Service::UpdateFeed, "GET", u"/api/sys/subsys.asp"_s).text().contains(u"TOLV"_s));
        // The literal is split so the hex escape \x7F ends there; joined, "\x7FELF" would swallow
        // the hex digits E and F into the escape.
        const QByteArray file = "\x7F"
                                "ELF new build";
        sb.offerUpdate(u"101"_s, file);
        const QString feed = send(sb, Service::UpdateFeed, "GET", u"/api/sys/subsys.asp"_s).text();
        // Searching from the TOLV name onward keeps tags of earlier feed entries from being picked
        // up.
        const QString entry = feed.mid(feed.indexOf(u"<name>TOLV</name>"_s));
        QCOMPARE(between(entry, u"<version>"_s, u"</version>"_s), u"101"_s);
        const QString url = between(entry, u"<url>"_s, u"</url>"_s);
        QVERIFY(url.startsWith(sb.baseUrl(Service::UpdateFeed)));
        // The URL is absolute. Cutting off the base gives the path to request, and the download
        // must equal the offered bytes.
        QCOMPARE(send(sb, Service::UpdateFeed, "GET", url.mid(sb.baseUrl(Service::UpdateFeed).size())).body,
                 file);
        const QByteArray signature =
            QByteArray::fromBase64(between(entry, u"<signature>"_s, u"</signature>"_s).toLatin1());
        const QByteArray publicKey = QByteArray::fromBase64(sb.updatePublicKey().toLatin1());
        // The signed message is the name, the version and the file's SHA-256 hex, each followed by
        // a newline: "TOLV\n101\n" followed by 64 hex digits and "\n".
        QVERIFY(verifyEd25519(publicKey, "TOLV\n101\n" + sandbox::sha256Hex(file) + "\n", signature));

        // With UpdateSignature::Wrong the entry is still listed, but its signature must fail
        // verification with the same public key.
        sb.offerUpdate(u"101"_s, file, sandbox::UpdateSignature::Wrong);
        const QString wrong = send(sb, Service::UpdateFeed, "GET", u"/api/sys/subsys.asp"_s).text();
        QVERIFY(!verifyEd25519(
            publicKey, "TOLV\n101\n" + sandbox::sha256Hex(file) + "\n",
            QByteArray::fromBase64(between(wrong, u"<signature>"_s, u"</signature>"_s).toLatin1())));
    }

    void picturesAndPagesOfTheTemplateSite()
    {
        const QList<std::pair<QString, QSize>> pictures = {{u"/pic/101-small.png"_s, {160, 250}},
                                                           {u"/pic/313-big.png"_s, {384, 600}},
                                                           {u"/pic/211-banner.png"_s, {950, 120}},
                                                           {u"/pic/definetemplate.png"_s, {384, 600}}};
        // Each picture must decode as PNG at the listed size. Two pixels in the middle column, one
        // near the top and one near the bottom, must differ, so a single-colour image fails.
        for (const auto& [path, size] : pictures) {
            const QImage image = QImage::fromData(send(sb, Service::TemplateWeb, "GET", path).body, "PNG");
            QCOMPARE(image.size(), size);
            QVERIFY(image.pixelColor(size.width() / 2, 5) !=
                    image.pixelColor(size.width() / 2, size.height() - 5));
        }
        QVERIFY(send(sb, Service::TemplateWeb, "GET", u"/shopfit.htm"_s).text().contains(u"使用帮助"_s));
        // The lower-case templatelist.aspx path gets 404, while the mixed-case
        // /api/User/TemplateList.aspx is served in faultsAndTheControlPath.
        QCOMPARE(
            send(sb, Service::TemplateApi, "GET", u"/api/user/templatelist.aspx?templateclass=1"_s).status,
            404);

        // Feedback for a template id raises that template's use count by exactly one.
        const int before = sb.useCount(112);
        send(sb, Service::TemplateApi, "GET", u"/Api/User/FeedBackTemplate.aspx?templateid=112"_s);
        QCOMPARE(sb.useCount(112), before + 1);
    }

    void faultsAndTheControlPath()
    {
        const QString list = u"/api/User/TemplateList.aspx?templateclass=1"_s;

        // This Status fault matches only TemplateApi requests whose path starts with the prefix,
        // and it is used up after one request.
        Fault status;
        status.service = Service::TemplateApi;
        status.pathPrefix = "/api/User/TemplateList";
        status.kind = Fault::Kind::Status;
        status.status = 503;
        status.times = 1;
        sb.addFault(status);
        QCOMPARE(send(sb, Service::TemplateApi, "GET", list).status, 503);
        QCOMPARE(send(sb, Service::TemplateApi, "GET", list).status, 200); // it was good for one request

        // Left with its defaults apart from the kind, the fault catches the Front request below.
        // It is removed by id so later requests get through.
        Fault drop;
        drop.kind = Fault::Kind::Drop;
        const int dropId = sb.addFault(drop);
        QCOMPARE(send(sb, Service::Front, "GET", u"/"_s).status, -1);
        sb.removeFault(dropId);

        // Used once, so the Huge request that follows is answered normally apart from its size.
        Fault truncate;
        truncate.kind = Fault::Kind::Truncate;
        truncate.times = 1;
        sb.addFault(truncate);
        // httplib gives up on a body shorter than its length; a raw read shows half of it.
        QCOMPARE(send(sb, Service::TemplateApi, "GET", list).status, -1);

        Fault huge;
        huge.kind = Fault::Kind::Huge;
        huge.bytes = 3 * 1024 * 1024;
        huge.times = 1;
        sb.addFault(huge);
        // 3 * 1024 * 1024 = 3,145,728 bytes, and the body must have exactly that length.
        QCOMPARE(send(sb, Service::TemplateApi, "GET", list).body.size(), huge.bytes);

        // The control path: a hanging answer released by removing its fault over HTTP.
        const Answer added =
            send(sb, Service::Front, "POST", u"/__sandbox/faults?service=template-api&kind=hang"_s);
        // Faults can also be added over HTTP through the Front service, and the answer is JSON
        // carrying the new fault's id.
        QCOMPARE(added.status, 200);
        const int id = QJsonDocument::fromJson(added.body).object().value("id"_L1).toInt();
        QVERIFY(id > 0);
        // The count is taken before the hanging request so the wait below can tell when the
        // sandbox has logged it.
        const qsizetype seen = sb.requests(Service::TemplateApi).size();
        // 0 is neither an HTTP status nor send's -1, so while it stays 0 the request has not
        // returned.
        std::atomic_int hungStatus = 0;
        // The request runs on its own thread because it hangs until the fault is removed. The QTRY
        // waits until the sandbox has logged it before checking that it is still pending.
        std::thread waiting([&] { hungStatus = send(sb, Service::TemplateApi, "GET", list).status; });
        QTRY_COMPARE(sb.requests(Service::TemplateApi).size(), seen + 1);
        QCOMPARE(hungStatus.load(), 0);
        QCOMPARE(
            send(sb, Service::Front, "POST", u"/__sandbox/faults/remove?id="_s + QString::number(id)).status,
            200);
        // Once the fault is removed over HTTP, the held request completes with an ordinary 200.
        waiting.join();
        QCOMPARE(hungStatus.load(), 200);

        const QString log = QString::fromUtf8(send(sb, Service::Front, "GET", u"/__sandbox/log"_s).body);
        // Logged targets keep their query strings.
        QVERIFY(log.contains(u"\"target\": \"/api/User/TemplateList.aspx?templateclass=1\""_s));
        QVERIFY(!log.contains(u"__sandbox"_s)); // control requests are not logged
        // reset accepts only POST. GET is refused with 405, and after the POST the request log is
        // empty.
        QCOMPARE(send(sb, Service::Front, "GET", u"/__sandbox/reset"_s).status, 405);
        QCOMPARE(send(sb, Service::Front, "POST", u"/__sandbox/reset"_s).status, 200);
        QVERIFY(sb.requests().isEmpty());
    }

    // Many shops, each its own account, and a fault aimed at one of them: its session's admin
    // requests, its open-API nick and its front page meet the fault; the others never do.
    void manyShopsAndAFaultAimedAtOne()
    {
        Sandbox many;
        sandbox::Options options = sandbox::Options::anyPorts();
        // With default accounts off, the only accounts are the numbered ones from manyShopsLogin
        // and manyShopsPassword.
        options.defaultAccounts = false;
        options.manyShops = 4;
        QVERIFY2(many.start(options), qPrintable(many.errorText()));
        QList<sandbox::Session> sessions;
        QList<sandbox::Shop> shops;
        for (int i = 1; i <= options.manyShops; ++i) {
            const std::optional<sandbox::Session> s =
                many.logIn(Sandbox::manyShopsLogin(i), Sandbox::manyShopsPassword(i));
            QVERIFY(s);
            sessions << *s;
            const std::optional<sandbox::Account> a = many.account(Sandbox::manyShopsLogin(i));
            QVERIFY(a && a->shopId > 0);
            shops << *many.shop(a->shopId);
        }
        // Passwords belong to one account each, so the first login with the second password is
        // refused.
        QVERIFY(!many.logIn(Sandbox::manyShopsLogin(1), Sandbox::manyShopsPassword(2)));
        // By index the shops are: 0 basic, 1 professional with the offer, 2 professional without
        // it, 3 basic.
        QCOMPARE(shops[0].edition, sandbox::Edition::Basic);
        QCOMPARE(shops[1].edition, sandbox::Edition::Professional);
        QVERIFY(shops[1].newTemplateOffer);
        QCOMPARE(shops[2].edition, sandbox::Edition::Professional);
        QVERIFY(!shops[2].newTemplateOffer);
        QCOMPARE(shops[3].edition, sandbox::Edition::Basic);
        // The nicks are distinct, so each open-API request below names exactly one shop.
        QCOMPARE(QSet<QString>({shops[0].nick, shops[1].nick, shops[2].nick, shops[3].nick}).size(), 4);

        const sandbox::Shop& target = shops[1];
        // Aimed by shopId alone, with no service or path, the fault must catch each of the three
        // ways of reaching that shop.
        Fault aimed;
        aimed.kind = Fault::Kind::Status;
        aimed.status = 502;
        aimed.shopId = target.shopId;
        many.addFault(aimed);
        const auto layout = [&](int i) {
            return send(many, Service::ShopAdmin, "GET",
                        u"/layout.htm?pageId=%1&sid=%2"_s.arg(shops[i].pageId).arg(shops[i].sid),
                        cookieOf(sessions[i]))
                .status;
        };
        const auto front = [&](int i) {
            return send(many, Service::Front, "GET", u"/shop%1.htm"_s.arg(shops[i].shopId)).status;
        };
        const QString ts = u"2011-05-20 10:30:00"_s;
        // Here the timestamp goes on the wire with a raw space, which the signature test showed is
        // accepted.
        const auto openApi = [&](int i) {
            return send(many, Service::OpenApi, "GET",
                        openApiTarget(many, shops[i].nick, ts, many.appSecret(), ts))
                .status;
        };
        for (int i = 0; i < shops.size(); ++i) {
            // Only shops[1], the target, answers 502; every other shop answers 200 on all three
            // routes.
            const int expected = i == 1 ? 502 : 200;
            QCOMPARE(layout(i), expected);
            QCOMPARE(front(i), expected);
            QCOMPARE(openApi(i), expected);
        }
        // Requests that name no shop are not its.
        QCOMPARE(
            send(many, Service::TemplateApi, "GET", u"/api/User/TemplateList.aspx?templateclass=1"_s).status,
            200);
    }

    void aTakenPortIsRefused()
    {
        sandbox::Options options = sandbox::Options::anyPorts();
        // The second sandbox asks for the Store port that sb already holds. Its start must fail,
        // and errorText must name that port.
        options.ports[static_cast<int>(Service::Store)] = sb.port(Service::Store);
        Sandbox second;
        QVERIFY(!second.start(options));
        QVERIFY(second.errorText().contains(QString::number(sb.port(Service::Store))));
    }

    void eachPartyHasAnAddressUnlessOneIsAsked()
    {
        // The running sandbox: the program's compiled-in addresses, one per party.
        const toolkit::Settings program = toolkit::Settings::defaults();
        // By default each service listens on the host part of the program's default address for
        // that party.
        QCOMPARE(sb.address(Service::TemplateWeb), toolkit::hostPart(program.templateServiceHost));
        QCOMPARE(sb.address(Service::UpdateFeed), toolkit::hostPart(program.updateFeedHost));
        QCOMPARE(sb.address(Service::ShopAdmin), toolkit::hostPart(program.shopAdminHost));
        QCOMPARE(sb.address(Service::OpenApi), toolkit::hostPart(program.openApiHost));

        sandbox::Options options = sandbox::Options::anyPorts();
        options.useSingleAddress(u"127.0.0.1"_s);
        Sandbox single;
        QVERIFY2(single.start(options), qPrintable(single.errorText()));
        for (const Service s : sandbox::allServices()) {
            QCOMPARE(single.address(s), u"127.0.0.1"_s);
            QVERIFY(single.baseUrl(s).startsWith("http://127.0.0.1:"_L1));
        }
        const toolkit::Settings written = single.settings();
        QVERIFY(written.shopAdminHost.startsWith("127.0.0.1:"_L1));
        QVERIFY(written.templateServiceHost.startsWith("127.0.0.1:"_L1));
        QCOMPARE(send(single, Service::Front, "GET", u"/shop10001.htm"_s).status, 200);
    }

    void stopEndsAnAnswerThatNeverComes()
    {
        Fault hang;
        hang.kind = Fault::Kind::Hang;
        // A hang fault holds the Front request. stop must close the connection so the client sees
        // no answer (-1) instead of waiting out its read timeout.
        sb.addFault(hang);
        std::atomic_int status = 0;
        std::thread waiting([&] { status = send(sb, Service::Front, "GET", u"/"_s).status; });
        // Waiting until the request is logged makes sure stop runs while the answer is still
        // pending.
        QTRY_COMPARE(sb.requests().size(), 1);
        sb.stop();
        waiting.join();
        QCOMPARE(status.load(), -1);
    }
};

QTEST_MAIN(TestSandbox)
#include "test_sandbox.moc"
