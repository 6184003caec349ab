// The program's own HTTP client and cookie jar against a running sandbox: what the sandbox
// serves reads right through them, and what they send is what the sandbox accepts.
#include "net/cookiejar.h"
#include "net/http.h"
#include "net/textutil.h"
#include "sandbox/sandbox.h"
#include "support/sandboxsession.h"

#include <QTest>

using namespace Qt::StringLiterals;
using sandbox::Sandbox;
using sandbox::Service;

class TestSandboxClient : public QObject
{
    Q_OBJECT

    Sandbox sb;

    // The login the browser would have made, in the program's cookie jar.
    sandbox::Session logIn(const QString& login, const QString& password)
    {
        // Dereferences the session the helper returns; the tests below pass on its token and
        // expect the jar to send its cookie.
        return *testsupport::logInSession(sb, login, password);
    }

    // Builds a signed API call for the seller category list. The sign is the MD5 hex of the
    // parameters as name-value pairs in alphabetical order of their names, with the secret both
    // before and after them. The same fixed timestamp goes into both the sign and the query, and
    // the nick is signed raw but percent-encoded in the query.
    QString signedCategoriesAddress(const QString& nick, const QString& secret)
    {
        const QString timestamp = u"2011-05-20 10:30:00"_s;
        const QString sign =
            Md5Hex(secret + u"app_key"_s + sb.appKey() + u"format"_s + u"xml"_s + u"method"_s +
                       u"taobao.sellercats.list.get"_s + u"nick"_s + nick + u"sign_method"_s + u"md5"_s +
                       u"timestamp"_s + timestamp + u"v"_s + u"2.0"_s + secret,
                   0);
        return sb.baseUrl(Service::OpenApi) + u"/router/rest?app_key="_s + sb.appKey() +
               u"&format=xml&method=taobao.sellercats.list.get&nick="_s + Utf8PercentEncode(nick) +
               u"&sign_method=md5&timestamp="_s + timestamp + u"&v=2.0&sign="_s + sign;
    }

private slots:
    void init()
    {
        // The jar is one instance shared by every test, so otherwise a login from an earlier test
        // would ride along.
        CookieJar::instance().clear();
        // Any free ports, so that runs do not collide; a failed start reports the sandbox's own
        // error text.
        QVERIFY2(sb.start(sandbox::Options::anyPorts()), qPrintable(sb.errorText()));
    }
    void cleanup() { sb.stop(); }

    void templateListArrivesInGbk()
    {
        // The text must come out of HttpGetText as these exact Chinese strings, so a wrong
        // decoding of the body fails the comparisons below.
        const QString list =
            HttpGetText(sb.baseUrl(Service::TemplateApi) + u"/api/User/TemplateList.aspx?templateclass=1"_s);
        const QStringList records = readRecordList(list, u"<item>"_s);
        QCOMPARE(records.size(), 6);
        QCOMPARE(elementValue(records[0], u"templatename"_s), u"极速充值(基础版)"_s);
        // The detail of the first listed template, fetched by the id the list gives.
        const QString detail =
            HttpGetText(sb.baseUrl(Service::TemplateApi) + u"/api/User/Templatedetail.aspx?templateid="_s +
                        elementValue(records[0], u"templateid"_s));
        QCOMPARE(elementValue(detail, u"shopversion"_s), u"旺铺基础版"_s);
        QVERIFY(elementValue(detail, u"define750"_s).contains(sb.demoShopAddress()));
        QVERIFY(elementValue(detail, u"shopclassinfo"_s).contains(u"\"name\":\"话费充值\""_s));
    }

    void postsChangeTheShop()
    {
        // Logs in as the basic shop's owner; the token goes into every admin call's query, and the
        // cookie travels through the jar.
        const sandbox::Session s = logIn(u"basic"_s, u"basic123"_s);
        const QString token = QString::fromLatin1(s.token);
        const sandbox::Shop shop = *sb.shop(Sandbox::kBasicShopId);
        const QString admin = sb.hostAndPort(Service::ShopAdmin);
        // The new layout keeps the shop's own header and footer widgets by their ids and gives
        // each added widget id 0.
        const QString pageJson =
            u"{hd:[{id:%1,pid:23,main:[{id:0,pid:5001},{id:0,pid:5002}]}],bd:[{id:0,pid:1,main:[{id:0,pid:5003},{id:0,pid:4004}],sub:[{id:0,pid:4031},{id:0,pid:4010}]}],ft:[{id:%2,pid:33,main:[]}]}"_s
                .arg(shop.site.layout.headerWidgetId())
                .arg(shop.site.layout.footerWidgetId());
        HttpGetText(u"http://%1/layout/layoutOpt.htm?_tb_token_=%2&opt=layout&sid=%3&pageId=%4&pagejson=%5"_s
                        .arg(admin, token)
                        .arg(shop.sid)
                        .arg(shop.pageId)
                        .arg(UrlEncodeGbk(pageJson)));
        const QString layout =
            HttpGetText(u"http://%1/layout.htm?sid=%2&pageId=%3"_s.arg(admin).arg(shop.sid).arg(shop.pageId));
        // The id of the custom content module that the layout change added, read from the layout
        // page; an empty id means the change did not take.
        const QString custom =
            TextBetween(layout, u"moduleForm.htm?widgetId="_s, u"&sid"_s, u"自定义内容区"_s);
        QVERIFY(!custom.isEmpty());

        const QString content =
            u"<div>欢迎光临 <a href=\"%1\">本店</a></div>"_s.arg(sb.shopAddress(shop.shopId));
        HttpPostForm(
            admin,
            u"/module/moduleSave.htm?_input_charset=utf-8&isDefault=false&showTitle=false&widgetId=%1&sid=%2&pageId=%3&_tb_token_=%4"_s
                .arg(custom)
                .arg(shop.sid)
                .arg(shop.pageId)
                .arg(token),
            u"Content-Type: application/x-www-form-urlencoded"_s, u"content="_s + UrlEncodeGbk(content),
            false);
        // The sandbox stored exactly the text sent, so the GBK form encoding round-trips.
        QCOMPARE(sb.shop(shop.shopId)->site.layout.module(custom.toLongLong())->content, content);

        // The save was the last request the admin service logged, and it carried the session
        // cookie from the jar.
        const sandbox::LoggedRequest post = sb.requests(Service::ShopAdmin).last();
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.header("Cookie"), s.cookieName + '=' + s.cookie);

        // Publishing answers with state 1, after which the public shop page shows the new content.
        QVERIFY(
            HttpGetText(u"http://%1/releaseSite.htm?_input_charset=utf-8&sid=%2&_tb_token_=%3"_s.arg(admin)
                            .arg(shop.sid)
                            .arg(token))
                .contains(u"state\":\"1"_s));
        QVERIFY(HttpGetText(sb.shopAddress(shop.shopId)).contains(content));
    }

    void openApiAcceptsTheProgramsSignatureOnly()
    {
        const QString nick = u"小鱼儿"_s;
        // Signed with the sandbox's own secret, the call lists the basic shop's categories one for
        // one, the first cid included.
        const QString good = HttpGetText(signedCategoriesAddress(nick, sb.appSecret()));
        const QStringList cats = good.split(u"<seller_cat>"_s).mid(1);
        QCOMPARE(cats.size(), sb.shop(Sandbox::kBasicShopId)->categories.size());
        QCOMPARE(TextBetween(cats[0], u"<cid>"_s, u"</cid>"_s),
                 QString::number(sb.shop(Sandbox::kBasicShopId)->categories[0].cid));

        // A wrong 32-character secret must give no categories and error code 25.
        const QString bad = HttpGetText(signedCategoriesAddress(nick, u"f"_s.repeated(32)));
        QVERIFY(!bad.contains(u"<seller_cat>"_s));
        QCOMPARE(TextBetween(bad, u"<code>"_s, u"</code>"_s), u"25"_s);
    }
};

QTEST_MAIN(TestSandboxClient)
#include "test_sandbox_client.moc"
