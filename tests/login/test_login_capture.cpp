#include "login/editionprobe.h"
#include "login/logincapture.h"
#include "login/logincontroller.h"
#include "mainwindowcontrols.h"
#include "net/codepage.h"
#include "support/overrides.h"
#include "support/testserver.h"
#include "toolkit/messagebox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(ShopContext)
Q_DECLARE_METATYPE(LoginPageKind)
Q_DECLARE_METATYPE(Edition)

char* toString(const ShopContext& c)
{
    return QTest::toString(u"{Sid=%1 TbToken=%2 PageId=%3 Header=%4 Footer=%5 Edition=%6}"_s.arg(
        c.Sid, c.TbToken, c.PageId, c.HeaderWidgetId, c.FooterWidgetId, QString::number(int(c.edition))));
}

namespace {

// The capture into a session holding these marketplace values, which take the session's after it.
bool captureInto(const QString& page, const std::optional<QString>& token, ShopContext& ctx,
                 const LoginControls& controls)
{
    ShopSession session;
    static_cast<ShopContext&>(session) = ctx;
    const bool captured = applyShopCapture(page, token, session, controls);
    ctx = session;
    return captured;
}

void noShopInto(ShopContext& ctx, const LoginControls& controls)
{
    ShopSession session;
    static_cast<ShopContext&>(session) = ctx;
    applyNoShop(session, controls);
    ctx = session;
}

} // namespace

namespace {

// A shop view page as the marketplace writes it, with the values the capture reads.
QString shopPage(const QString& siteCategory, const QString& nickEncoded,
                 const QString& token = u"tok123456"_s)
{
    return uR"(<html><head><script>var c = "siteCategory=%1;siteInstanceId=777;pageId=888;shopId=4242;";
var u = {"user_nick": "%2", "x": 1};</script></head><body>
<input type="hidden" id="J_TokenField" name="_tb_token_" value="%3">
<a href="/design.htm?_tb_token_=%3">装修</a>
<div data-componentid="23" data-widgetid="2301">头</div><div data-componentid="33" data-widgetid="3301">尾</div>
</body></html>)"_s.arg(siteCategory, nickEncoded, token);
}

QFile::Permissions ownerOnly()
{
    return QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
}

} // namespace

class TestLoginCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void classifiesAddresses_data();
    void classifiesAddresses();
    void classifiesAddressesOfStoreWithoutPort_data();
    void classifiesAddressesOfStoreWithoutPort();
    void buildsLoginAddress_data();
    void buildsLoginAddress();

    void capturesShopPage_data();
    void capturesShopPage();
    void missingTokenKeepsOldToken();
    void noShopAfterShopLoginKeepsContext();

    void masksFormToken_data();
    void masksFormToken();
    void readsFormToken_data();
    void readsFormToken();
    void traceGrowsByOnePagePerCapture();
    void unwritableTraceDoesNotStopCapture();

    void probesEdition_data();
    void probesEdition();

    void missingModuleIsReported();

private:
    QTemporaryDir m_folder;
    testsupport::ScopedProgramFolder m_programFolder{m_folder.path()};
    std::optional<testsupport::ScopedSettings> m_settings;
};

void TestLoginCapture::initTestCase()
{
    QVERIFY(m_folder.isValid());
    toolkit::Settings& settings = m_settings.emplace(toolkit::Settings::defaults()).settings();
    settings.storeHost = u"127.0.0.1:18085"_s;
    settings.loginHost = u"login.example.com"_s;
    settings.loginScheme = u"https"_s;
    settings.shopAddressPrefix = u"http://shop"_s;
    settings.shopAddressSuffix = u".example.com"_s;
}

void TestLoginCapture::init()
{
    QFile::remove(m_folder.filePath(u"trace.log"_s));
}

void TestLoginCapture::cleanupTestCase()
{
    m_settings.reset();
}

void TestLoginCapture::classifiesAddresses_data()
{
    QTest::addColumn<QString>("storeScheme");
    QTest::addColumn<QString>("address");
    QTest::addColumn<LoginPageKind>("kind");
    const auto S = LoginPageKind::ShopView, N = LoginPageKind::NoShop, I = LoginPageKind::Ignore;
    const QString http = u"http"_s, https = u"https"_s;
    QTest::newRow("shop view") << http << u"http://127.0.0.1:18085/shop/view_shop.htm"_s << S;
    QTest::newRow("shop view with query")
        << http << u"http://127.0.0.1:18085/shop/view_shop.htm?spm=a1.2#x"_s << S;
    QTest::newRow("shop view over https") << https << u"https://127.0.0.1:18085/shop/view_shop.htm"_s << S;
    // Only the store's own scheme: a page over the other one is another peer's.
    QTest::newRow("shop view over http of an https store")
        << https << u"http://127.0.0.1:18085/shop/view_shop.htm"_s << I;
    QTest::newRow("shop view over https of an http store")
        << http << u"https://127.0.0.1:18085/shop/view_shop.htm"_s << I;
    QTest::newRow("case matters") << http << u"http://127.0.0.1:18085/shop/View_Shop.htm"_s << I;
    // Only the store's own address: host, port and the whole path, never a part of it.
    QTest::newRow("shop view path on another host")
        << https << u"https://other.example.com/shop/view_shop.htm"_s << I;
    QTest::newRow("shop view path under another path")
        << http << u"http://127.0.0.1:18085/a/shop/view_shop.htm"_s << I;
    QTest::newRow("shop view path with more after it")
        << http << u"http://127.0.0.1:18085/shop/view_shop.htm/x"_s << I;
    QTest::newRow("store host, other port") << http << u"http://127.0.0.1:18086/shop/view_shop.htm"_s << I;
    QTest::newRow("store host, no port") << http << u"http://127.0.0.1/shop/view_shop.htm"_s << I;
    QTest::newRow("store as user name")
        << http << u"http://127.0.0.1:18085@evil.example.com/shop/view_shop.htm"_s << I;
    QTest::newRow("other scheme") << http << u"ftp://127.0.0.1:18085/shop/view_shop.htm"_s << I;
    QTest::newRow("shop view address in the query")
        << http << u"http://evil.example.com/x?u=http://127.0.0.1:18085/shop/view_shop.htm"_s << I;
    QTest::newRow("shop view address in the fragment")
        << http << u"http://evil.example.com/x#http://127.0.0.1:18085/shop/view_shop.htm"_s << I;
    QTest::newRow("login page with its target unencoded")
        << http
        << u"https://login.example.com/member/login.jhtml?style=mini&TPL_redirect_url=http://127.0.0.1:18085/shop/view_shop.htm"_s
        << I;
    QTest::newRow("not an address") << http << u"/shop/view_shop.htm"_s << I;
    QTest::newRow("no shop") << http << u"http://127.0.0.1:18085/shop/noshop.htm"_s << N;
    QTest::newRow("no shop with query") << http << u"http://127.0.0.1:18085/shop/noshop.htm?x=1"_s << I;
    QTest::newRow("no shop over https") << http << u"https://127.0.0.1:18085/shop/noshop.htm"_s << I;
    QTest::newRow("no shop of an https store") << https << u"https://127.0.0.1:18085/shop/noshop.htm"_s << N;
    QTest::newRow("no shop over http of an https store")
        << https << u"http://127.0.0.1:18085/shop/noshop.htm"_s << I;
    QTest::newRow("no shop elsewhere") << http << u"http://127.0.0.1:9/shop/noshop.htm"_s << I;
    QTest::newRow("login page with its encoded target")
        << http
        << u"https://login.example.com/member/login.jhtml?style=mini&TPL_redirect_url=http%3A%2F%2F127.0.0.1%3A18085%2Fshop%2Fview_shop.htm"_s
        << I;
    QTest::newRow("empty") << http << QString() << I;
}

void TestLoginCapture::classifiesAddresses()
{
    QFETCH(QString, storeScheme);
    QFETCH(QString, address);
    QFETCH(LoginPageKind, kind);
    testsupport::ScopedSettings scoped(m_settings->settings());
    scoped.settings().storeScheme = storeScheme;
    QCOMPARE(classifyLoginPage(address), kind);
}

void TestLoginCapture::classifiesAddressesOfStoreWithoutPort_data()
{
    QTest::addColumn<QString>("storeScheme");
    QTest::addColumn<QString>("address");
    QTest::addColumn<LoginPageKind>("kind");
    const auto S = LoginPageKind::ShopView, I = LoginPageKind::Ignore;
    const QString http = u"http"_s, https = u"https"_s;
    QTest::newRow("plain") << http << u"http://store.example.com/shop/view_shop.htm"_s << S;
    QTest::newRow("host in capitals") << http << u"http://STORE.Example.com/shop/view_shop.htm"_s << S;
    QTest::newRow("the scheme's own port")
        << http << u"http://store.example.com:80/shop/view_shop.htm"_s << S;
    QTest::newRow("https") << https << u"https://store.example.com/shop/view_shop.htm"_s << S;
    QTest::newRow("https, its own port")
        << https << u"https://store.example.com:443/shop/view_shop.htm"_s << S;
    QTest::newRow("http of an https store") << https << u"http://store.example.com/shop/view_shop.htm"_s << I;
    QTest::newRow("http of an https store, https's port")
        << https << u"http://store.example.com:443/shop/view_shop.htm"_s << I;
    QTest::newRow("https of an http store") << http << u"https://store.example.com/shop/view_shop.htm"_s << I;
    QTest::newRow("another port") << http << u"http://store.example.com:8080/shop/view_shop.htm"_s << I;
    QTest::newRow("a host ending in the store's")
        << http << u"http://evilstore.example.com/shop/view_shop.htm"_s << I;
    QTest::newRow("a host under the store's")
        << http << u"http://a.store.example.com/shop/view_shop.htm"_s << I;
    QTest::newRow("the store's name inside another host")
        << http << u"http://store.example.com.evil.example.net/shop/view_shop.htm"_s << I;
}

void TestLoginCapture::classifiesAddressesOfStoreWithoutPort()
{
    QFETCH(QString, storeScheme);
    QFETCH(QString, address);
    QFETCH(LoginPageKind, kind);
    testsupport::ScopedSettings scoped(m_settings->settings());
    scoped.settings().storeHost = u"store.example.com"_s;
    scoped.settings().storeScheme = storeScheme;
    QCOMPARE(classifyLoginPage(address), kind);
}

void TestLoginCapture::buildsLoginAddress_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("loginHost");
    QTest::addColumn<QString>("storeHost");
    QTest::addColumn<QString>("expected");
    QTest::newRow("real")
        << u"https"_s << u"login.taobao.com"_s << u"store.taobao.com"_s
        << u"https://login.taobao.com/member/login.jhtml?style=mini&TPL_redirect_url=http%3A%2F%2Fstore.taobao.com%2Fshop%2Fview_shop.htm"_s;
    QTest::newRow("ports")
        << u"http"_s << u"127.0.0.1:18084"_s << u"127.0.0.1:18085"_s
        << u"http://127.0.0.1:18084/member/login.jhtml?style=mini&TPL_redirect_url=http%3A%2F%2F127.0.0.1%3A18085%2Fshop%2Fview_shop.htm"_s;
}

void TestLoginCapture::buildsLoginAddress()
{
    QFETCH(QString, scheme);
    QFETCH(QString, loginHost);
    QFETCH(QString, storeHost);
    QFETCH(QString, expected);
    QString address;
    {
        testsupport::ScopedSettings scoped(m_settings->settings());
        toolkit::Settings& s = scoped.settings();
        s.loginScheme = scheme;
        s.loginHost = loginHost;
        s.storeHost = storeHost;
        address = loginAddress();
    }
    QCOMPARE(address, expected);
    // The page's own address never passes for the shop page it redirects to.
    QCOMPARE(classifyLoginPage(address), LoginPageKind::Ignore);
}

void TestLoginCapture::capturesShopPage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("token"); // the token field's value as the browser reads it
    QTest::addColumn<bool>("counted");
    QTest::addColumn<ShopContext>("context");
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("shopUrl");
    QTest::addColumn<QString>("edition");

    const ShopContext basic{u"777"_s, u"tok123456"_s, u"888"_s, u"2301"_s, u"3301"_s, Edition::Basic};
    ShopContext professional = basic;
    professional.edition = Edition::Professional;
    const QString tok = u"tok123456"_s;
    const QString address = u"http://shop4242.example.com"_s;
    QTest::newRow("basic") << shopPage(u"1"_s, u"%E5%B0%8F%E9%B1%BC%E5%84%BF"_s) << tok << true << basic
                           << u"小鱼儿"_s << address << u"旺铺基础版"_s;
    QTest::newRow("professional") << shopPage(u"2"_s, u"abc+def"_s) << tok << true << professional
                                  << u"abc def"_s << address << u"旺铺专业版"_s;
    QTest::newRow("nick with an encoded plus") << shopPage(u"2"_s, u"a%2Bb"_s) << tok << true << professional
                                               << u"a+b"_s << address << u"旺铺专业版"_s;
    QTest::newRow("category 1 only exactly")
        << shopPage(u"10"_s, u"a"_s) << tok << true << professional << u"a"_s << address << u"旺铺专业版"_s;
    // A page with a sid is this login's page: what it lacks becomes empty, never the earlier
    // login's; the address keeps prefix and suffix.
    const ShopContext sidOnly{u"5"_s, tok, QString(), QString(), QString(), Edition::Professional};
    QTest::newRow("sid only") << u"<html><script>var c = \"siteInstanceId=5;\";</script></html>"_s << tok
                              << true << sidOnly << QString() << u"http://shop.example.com"_s
                              << u"旺铺专业版"_s;
    // A nick that does not decode is no nick: the earlier seller's must not go out with this
    // session (the decoration then asks for a login).
    QTest::newRow("malformed nick") << shopPage(u"1"_s, u"%E5%ZZ"_s) << tok << true << basic << QString()
                                    << address << u"旺铺基础版"_s;
    // An empty token field is no token, as a missing one: the earlier token stays.
    ShopContext keptToken = basic;
    keptToken.TbToken = u"t"_s;
    QTest::newRow("empty token field") << shopPage(u"1"_s, u"a"_s, QString()) << QString() << true
                                       << keptToken << u"a"_s << address << u"旺铺基础版"_s;

    // Pages without a sid are no capture: the earlier login and its captions stay.
    const ShopContext earlier{u"s"_s, u"t"_s, u"p"_s, u"h"_s, u"f"_s, Edition::Basic};
    const auto refused = [&](const char* name, const QString& page, const QString& token) {
        QTest::newRow(name) << page << token << false << earlier << u"旧昵称"_s
                            << u"http://shop1.example.com"_s << u"旺铺基础版"_s;
    };
    refused("no markers", u"<html><body><input id=\"J_TokenField\" value=\"t0\"></body></html>"_s, u"t0"_s);
    refused("error page at the shop view address",
            u"<html><head><title>502 Bad Gateway</title></head><body>系统繁忙，请稍后再试。</body></html>"_s,
            QString());
    refused("empty page", QString(), QString());
    QString noSid = shopPage(u"1"_s, u"a"_s);
    noSid.replace(u"siteInstanceId=777;"_s, u"siteInstanceId=;"_s);
    refused("empty sid", noSid, tok);
}

void TestLoginCapture::capturesShopPage()
{
    QFETCH(QString, page);
    QFETCH(QString, token);
    QFETCH(bool, counted);
    QFETCH(ShopContext, context);
    QFETCH(QString, nick);
    QFETCH(QString, shopUrl);
    QFETCH(QString, edition);

    MainWindowControls w;
    w.TbName->setText(u"旧昵称"_s);
    w.ShopUrl->setText(u"http://shop1.example.com"_s);
    w.ShopType->setText(u"旺铺基础版"_s);
    ShopContext ctx{u"s"_s, u"t"_s, u"p"_s, u"h"_s, u"f"_s, Edition::Basic};
    QCOMPARE(captureInto(page, token, ctx, w.controls()), counted);

    QCOMPARE(ctx, context);
    QCOMPARE(w.TbName->text(), nick);
    QCOMPARE(w.ShopUrl->text(), shopUrl);
    QCOMPARE(w.ShopType->text(), edition);
    QCOMPARE(w.ShopUrl->isEnabled(), counted);
    QCOMPARE(w.WangPu->isVisibleTo(&w.window), counted);
    QVERIFY(w.Command2->isEnabled());
    // Only a capture is copied to trace.log.
    QCOMPARE(QFile::exists(m_folder.filePath(u"trace.log"_s)), counted);
}

void TestLoginCapture::missingTokenKeepsOldToken()
{
    MainWindowControls w;
    ShopContext ctx{u"s"_s, u"old-token"_s, u"p"_s, u"h"_s, u"f"_s};
    captureInto(shopPage(u"1"_s, u"a"_s), std::nullopt, ctx, w.controls());
    QCOMPARE(ctx, (ShopContext{u"777"_s, u"old-token"_s, u"888"_s, u"2301"_s, u"3301"_s, Edition::Basic}));
}

void TestLoginCapture::noShopAfterShopLoginKeepsContext()
{
    MainWindowControls w;
    ShopContext ctx;
    captureInto(shopPage(u"1"_s, u"a"_s), u"tok123456"_s, ctx, w.controls());
    const ShopContext captured = ctx;

    noShopInto(ctx, w.controls());
    ShopContext noShop = captured;
    noShop.edition = Edition::NoShop;
    QCOMPARE(ctx, noShop);
    QCOMPARE(w.TbName->text(), QString());
    QCOMPARE(w.ShopUrl->text(), QString());
    QCOMPARE(w.ShopType->text(), u"未开通店铺"_s);
    QVERIFY(w.ShopUrl->isEnabled());
    QVERIFY(w.WangPu->isVisibleTo(&w.window));
    QVERIFY(w.Command2->isEnabled());

    // Before any shop login the no-shop page enables and shows nothing.
    MainWindowControls fresh;
    ShopContext freshCtx;
    noShopInto(freshCtx, fresh.controls());
    QCOMPARE(fresh.ShopType->text(), u"未开通店铺"_s);
    QVERIFY(!fresh.ShopUrl->isEnabled());
    QVERIFY(!fresh.WangPu->isVisibleTo(&fresh.window));
}

void TestLoginCapture::readsFormToken_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("token");
    QTest::newRow("double quotes") << u"<input type=\"hidden\" id=\"J_TokenField\" value=\"abc123\">"_s
                                   << u"abc123"_s;
    QTest::newRow("value first, single quotes") << u"<INPUT value='zz' ID='J_TokenField'>"_s << u"zz"_s;
    QTest::newRow("unquoted") << u"<input id=J_TokenField value=q1 >"_s << u"q1"_s;
    QTest::newRow("another field") << u"<input id=\"J_TokenFieldX\" value=\"a\">"_s << QString();
    QTest::newRow("no value") << u"<input id=\"J_TokenField\">"_s << QString();
}

void TestLoginCapture::readsFormToken()
{
    QFETCH(QString, page);
    QFETCH(QString, token);
    QCOMPARE(formTokenOf(page), token);
}

void TestLoginCapture::masksFormToken_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected");
    QTest::newRow("value attribute and links")
        << u"<input type=\"hidden\" id=\"J_TokenField\" value=\"abc123xyz\"><a href=\"x?_tb_token_=abc123xyz\">"_s
        << u"abc123xyz"_s
        << u"<input type=\"hidden\" id=\"J_TokenField\" value=\"********\"><a href=\"x?_tb_token_=********\">"_s;
    QTest::newRow("value before id, single quotes") << u"<INPUT value='zz' ID='J_TokenField'>"_s << QString()
                                                    << u"<INPUT value=\"********\" ID='J_TokenField'>"_s;
    QTest::newRow("unquoted") << u"<input id=J_TokenField value=q1 >"_s << u"q1"_s
                              << u"<input id=J_TokenField value=\"********\" >"_s;
    QTest::newRow("other fields untouched")
        << u"<input id=\"J_TokenFieldX\" value=\"a\"><input id=\"other\" value=\"b\">"_s << QString()
        << u"<input id=\"J_TokenFieldX\" value=\"a\"><input id=\"other\" value=\"b\">"_s;
    // A very short value is masked only in its field, not wherever its letters occur.
    QTest::newRow("short token") << u"<input id=\"J_TokenField\" value=\"a\"> a cat"_s << u"a"_s
                                 << u"<input id=\"J_TokenField\" value=\"********\"> a cat"_s;
}

void TestLoginCapture::masksFormToken()
{
    QFETCH(QString, page);
    QFETCH(QString, token);
    QFETCH(QString, expected);
    QCOMPARE(maskFormToken(page, token), expected);
}

void TestLoginCapture::traceGrowsByOnePagePerCapture()
{
    const QString path = m_folder.filePath(u"trace.log"_s);
    MainWindowControls w;
    ShopContext ctx;
    const QString first = shopPage(u"1"_s, u"%E5%B0%8F"_s, u"secret-token-1"_s);
    captureInto(first, u"secret-token-1"_s, ctx, w.controls());

    QFile file(path);
    QVERIFY(file.exists());
    QCOMPARE(file.permissions() & ~ownerOnly(), QFile::Permissions());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray once = file.readAll();
    file.close();
    QCOMPARE(once, gbkEncode(maskFormToken(first, u"secret-token-1"_s)) + "\r\n");
    QVERIFY(once.contains(gbkEncode(u"装修"_s))); // GBK, not UTF-8
    QVERIFY(!once.contains("secret-token-1"));

    const QString second = shopPage(u"2"_s, u"b"_s, u"secret-token-2"_s);
    captureInto(second, u"secret-token-2"_s, ctx, w.controls());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray twice = file.readAll();
    QCOMPARE(twice, once + gbkEncode(maskFormToken(second, u"secret-token-2"_s)) + "\r\n");
    QVERIFY(!twice.contains("secret-token"));
}

void TestLoginCapture::unwritableTraceDoesNotStopCapture()
{
    // A folder where the file belongs: the trace cannot be written, the rest goes on.
    QVERIFY(QDir(m_folder.path()).mkpath(u"trace.log"_s));
    MainWindowControls w;
    ShopContext ctx;
    captureInto(shopPage(u"1"_s, u"a"_s), u"tok123456"_s, ctx, w.controls());
    QVERIFY(QDir(m_folder.path()).rmdir(u"trace.log"_s));
    QCOMPARE(ctx.Sid, u"777"_s);
    QCOMPARE(w.ShopType->text(), u"旺铺基础版"_s);
}

void TestLoginCapture::probesEdition_data()
{
    QTest::addColumn<Edition>("edition");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("after");
    const QString sixteen(16, u' ');
    QTest::newRow("raised") << Edition::Basic << u"<td>"_s + sixteen + u"专业版</td>"_s << 1
                            << u"旺铺专业版"_s;
    QTest::newRow("more spaces count too")
        << Edition::Basic << u"x"_s + QString(20, u' ') + u"专业版"_s << 1 << u"旺铺专业版"_s;
    QTest::newRow("fifteen spaces") << Edition::Basic << u"x"_s + QString(15, u' ') + u"专业版"_s << 1
                                    << u"旺铺基础版"_s;
    QTest::newRow("tab") << Edition::Basic << QString(15, u' ') + u"\t专业版"_s << 1 << u"旺铺基础版"_s;
    QTest::newRow("basic answer") << Edition::Basic << sixteen + u"基础版"_s << 1 << u"旺铺基础版"_s;
    QTest::newRow("professional already")
        << Edition::Professional << sixteen + u"专业版"_s << 0 << u"旺铺专业版"_s;
    QTest::newRow("no shop") << Edition::NoShop << sixteen + u"专业版"_s << 0 << u"未开通店铺"_s;
    QTest::newRow("not logged in") << Edition::None << sixteen + u"专业版"_s << 0 << QString();
}

void TestLoginCapture::probesEdition()
{
    QFETCH(Edition, edition);
    QFETCH(QString, answer);
    QFETCH(int, requests);
    QFETCH(QString, after);

    QMutex mutex;
    QList<QByteArray> targets;
    const std::string body = gbkEncode(answer).toStdString();
    TestServer server; // after what its handler reads: it stops first
    server.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        QMutexLocker lock(&mutex);
        targets.append(QByteArray::fromStdString(req.target));
        res.set_content(body, "text/html; charset=gbk");
    });
    server.start();
    // stop() before the server thread runs would leave it listening for good.
    QTRY_VERIFY(server.server.is_running());
    testsupport::ScopedSettings scoped(m_settings->settings());
    scoped.settings().shopAdminHost = server.hostAndPort();

    QLabel shopType(editionCaption(edition));
    ShopContext ctx{u"1"_s, u"tk 1&2"_s, u"2"_s, u"3"_s, u"4"_s, edition};
    QCOMPARE(probeShopEdition(ctx, &shopType), requests > 0);

    QCOMPARE(shopType.text(), after);
    QCOMPARE(editionCaption(ctx.edition), after);
    QMutexLocker lock(&mutex);
    QCOMPARE(targets.size(), requests);
    if (requests)
        QCOMPARE(
            targets.first(),
            "/design.htm?action=free_user_action&event_submit_do_free_shoufei=true&_tb_token_=tk%201%262");
}

void TestLoginCapture::missingModuleIsReported()
{
    // An empty program folder: no login helper beside the program.
    MainWindowControls w;
    ShopSession ctx;
    LoginController controller(w.controls(), ctx, &w.window);
    const testsupport::ScopedMessageBoxAnswer answers(toolkit::MessageBox::AnswerOk);
    controller.Command1Click();
    const QList<toolkit::MessageBox::Shown> shown = toolkit::MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().text.contains(u"ordalo-login"_s));
    QCOMPARE(w.TbName->text(), QString());
    QCOMPARE(w.ShopType->text(), QString());
    QCOMPARE(ctx, ShopContext());
    QVERIFY(w.Command1->isEnabled());
}

QTEST_MAIN(TestLoginCapture)
#include "test_login_capture.moc"
