// The texts sent to the shop-administration site and the open API, built without a network.
#include "decoration/checks.h"
#include "decoration/sequence.h"
#include "site/requests.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace site;

// These metatype declarations let the enum and struct types travel through QTest data columns.
Q_DECLARE_METATYPE(decoration::Parts)
Q_DECLARE_METATYPE(decoration::DraftEnd)
Q_DECLARE_METATYPE(site::Step)
Q_DECLARE_METATYPE(site::StepFailure)

namespace {

// A plain http endpoint with a port, so every expected address below can be written out in full.
const toolkit::Endpoint kHost{u"http"_s, u"admin.test:8082"_s};

// The edition whose caption this is, as the ShopType label shows it.
Edition editionCaptioned(const QString& caption)
{
    // Only these three editions have captions; any other text, the empty string included, maps to
    // None. The checks rows rely on this when shopType is empty.
    for (const Edition e : {Edition::Basic, Edition::Professional, Edition::NoShop})
        if (editionCaption(e) == caption)
            return e;
    return Edition::None;
}

ShopContext shop()
{
    // The layout test shows how these fields are used: the first three appear as sid, _tb_token_
    // and pageId, and the last two are the header and footer ids that pageJson receives.
    return {u"s1A"_s, u"tok9"_s, u"p77"_s, u"101"_s, u"303"_s};
}

// This is the percent-encoded form of the basic row's plain text; comparing both checks pageJson
// and the encoding layoutUrl applies to it.
const QString kBasicJson = u"%7Bhd%3A%5B%7Bid%3A101%2Cpid%3A23%2Cmain%3A%5B%7Bid%3A0%2Cpid%3A5001%7D%2C%7Bid%"
                           u"3A0%2Cpid%3A5002%7D%5D%7D"
                           u"%5D%2Cbd%3A%5B%7Bid%3A0%2Cpid%3A1%2Cmain%3A%5B%7Bid%3A0%2Cpid%3A5003%7D%2C%7Bid%"
                           u"3A0%2Cpid%3A4004%7D%5D%2Csub"
                           u"%3A%5B%7Bid%3A0%2Cpid%3A4031%7D%2C%7Bid%3A0%2Cpid%3A4010%7D%5D%7D%5D%2Cft%3A%5B%"
                           u"7Bid%3A303%2Cpid%3A33%2Cmain"
                           u"%3A%5B%5D%7D%5D%7D"_s;
// This is the professional counterpart; its bd part differs from the basic one and carries two
// sections.
const QString kProfessionalJson = u"%7Bhd%3A%5B%7Bid%3A101%2Cpid%3A23%2Cmain%3A%5B%7Bid%3A0%2Cpid%3A5001%7D%"
                                  u"2C%7Bid%3A0%2Cpid%3A5002%7D%5D%7D"
                                  u"%5D%2Cbd%3A%5B%7Bid%3A0%2Cpid%3A231%2Cmain%3A%5B%7Bid%3A0%2Cpid%3A5003%"
                                  u"7D%2C%7Bid%3A0%2Cpid%3A5003%7D%5D%7D"
                                  u"%2C%7Bid%3A0%2Cpid%3A1%2Cmain%3A%5B%7Bid%3A0%2Cpid%3A4004%7D%5D%2Csub%3A%"
                                  u"5B%7Bid%3A0%2Cpid%3A4010%7D%5D%7D"
                                  u"%5D%2Cft%3A%5B%7Bid%3A303%2Cpid%3A33%2Cmain%3A%5B%5D%7D%5D%7D"_s;

} // namespace

class TestRequests : public QObject
{
    Q_OBJECT
private slots:
    void pageJsonPerEdition_data();
    void pageJsonPerEdition();
    void layoutAndReleaseAddresses();
    void styleAddressCarriesColoursTwiceAndSkinValue();
    void addressValuesFromAnswersAreEncoded();
    void shopSignBody_data();
    void shopSignBody();
    void moduleSaves_data();
    void moduleSaves();
    void basicContent_data();
    void basicContent();
    void widgetIds_data();
    void widgetIds();
    void switchAnswers();
    void publication_data();
    void publication();
    void openApiSigning_data();
    void openApiSigning();
    void catsDel_data();
    void catsDel();
    void categorySaveBody_data();
    void categorySaveBody();
    void checks_data();
    void checks();
    void checksWhileAChoiceIsOnItsWay_data();
    void checksWhileAChoiceIsOnItsWay();
    void draftAfterAStop_data();
    void draftAfterAStop();
};

void TestRequests::pageJsonPerEdition_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("basic")
        << u"旺铺基础版"_s
        << u"{hd:[{id:101,pid:23,main:[{id:0,pid:5001},{id:0,pid:5002}]}],bd:[{id:0,pid:1,main:"
           u"[{id:0,pid:5003},{id:0,pid:4004}],sub:[{id:0,pid:4031},{id:0,pid:4010}]}],ft:[{id:303,"
           u"pid:33,main:[]}]}"_s
        << kBasicJson;
    QTest::newRow("professional") << u"旺铺专业版"_s
                                  << u"{hd:[{id:101,pid:23,main:[{id:0,pid:5001},{id:0,pid:5002}]}],bd:[{id:"
                                     u"0,pid:231,main:[{id:0,pid:5003},"
                                     u"{id:0,pid:5003}]},{id:0,pid:1,main:[{id:0,pid:4004}],sub:[{id:0,pid:"
                                     u"4010}]}],ft:[{id:303,pid:33,main:"
                                     u"[]}]}"_s
                                  << kProfessionalJson;
}

void TestRequests::pageJsonPerEdition()
{
    QFETCH(QString, caption);
    QFETCH(QString, plain);
    QFETCH(QString, encoded);
    const Edition edition = editionCaptioned(caption);
    // layoutUrl must embed the same page JSON that pageJson builds from the context's fourth and
    // fifth fields, encoded, as its last parameter.
    QCOMPARE(pageJson(edition, u"101"_s, u"303"_s), plain);
    QCOMPARE(
        layoutUrl(kHost, shop(), edition),
        u"http://admin.test:8082/layout/layoutOpt.htm?_tb_token_=tok9&opt=layout&sid=s1A&pageId=p77&pagejson="_s +
            encoded);
}

void TestRequests::layoutAndReleaseAddresses()
{
    QCOMPARE(LayoutPageUrl(kHost, shop()), u"http://admin.test:8082/layout.htm?sid=s1A&pageId=p77"_s);
    QCOMPARE(ReleaseSiteUrl(kHost, shop()),
             u"http://admin.test:8082/releaseSite.htm?_input_charset=utf-8&sid=s1A&_tb_token_=tok9"_s);
    // The action value keeps its slash encoded as %2F, while the surrounding fixed parameters are
    // written out as they are.
    QCOMPARE(switchUrl(kHost, shop()),
             u"http://admin.test:8082/jsonResult.htm?ajax=true&sid=s1A&_tb_token_=tok9"
             u"&action=transfer%2FSwitchAction&event_submit_do_bakAndSwitchToNew=true&opt=1"_s);
    // Empty values leave their parameter empty.
    QCOMPARE(LayoutPageUrl(kHost, ShopContext()), u"http://admin.test:8082/layout.htm?sid=&pageId="_s);
}

void TestRequests::styleAddressCarriesColoursTwiceAndSkinValue()
{
    // The colour is written twice, once into each background rule, after an encoded '#'; spaces in
    // the rules become '+'. The skin value is appended unchanged.
    QCOMPARE(styleUrl(kHost, shop(), u"FF6600"_s, u"blue01"_s),
             u"http://admin.test:8082/template/templateStyle.htm?action=template%2FCustomStyleAction"
             u"&event_submit_do_saveTemplateStyle=true&sid=s1A&bshow=1&hshow=1&tab=1&horizontalTab=1"
             u"&hdbgimg=background-image%3A+url%28about%3Ablank%29%3Bbackground-repeat%3A+repeat%3B"
             u"background-position%3A+left+0%3Bbackground-color%3A+%23FF6600%3Bmargin-bottom%3A10px%3B"
             u"&bdbgimg=background-image%3Anone%3Bbackground-color%3A+%23FF6600%3B&skinvalue=blue01"
             u"&_tb_token_=tok9"_s);
}

void TestRequests::addressValuesFromAnswersAreEncoded()
{
    // A value read from a page cannot add a parameter or cut the address.
    const ShopContext odd{u"a&b=c"_s, u"t#k"_s, u"p 1"_s, {}, {}};
    // In addresses a space becomes %20, not '+'.
    QCOMPARE(LayoutPageUrl(kHost, odd), u"http://admin.test:8082/layout.htm?sid=a%26b%3Dc&pageId=p%201"_s);
    QCOMPARE(ReleaseSiteUrl(kHost, odd),
             u"http://admin.test:8082/releaseSite.htm?_input_charset=utf-8&sid=a%26b%3Dc&_tb_token_=t%23k"_s);
    QCOMPARE(moduleSavePath(odd, u"9&x"_s),
             u"/module/moduleSave.htm?_input_charset=utf-8&isDefault=false&showTitle=false&widgetId=9%26x"
             u"&sid=a%26b%3Dc&pageId=p%201&_tb_token_=t%23k"_s);
    // The colour is encoded too, so its '&' cannot end the hdbgimg value.
    QVERIFY(styleUrl(kHost, odd, u"F&1"_s, u"x"_s).contains(u"%23F%261%3Bmargin"_s));
    // Nor a field of a form body.
    QVERIFY(site::shopSignBody(odd, {}, u"9&x"_s)
                .endsWith(u"&widgetId=9%26x&sid=a%26b%3Dc&pageId=p%201&_tb_token_=t%23k"_s));
    // The token is encoded as well; an empty category text and an empty deletion list still
    // produce an empty items array and an empty cats-del field.
    QCOMPARE(site::categorySaveBody(u"t&k"_s, {}, {}),
             u"_tb_token_=t%26k&data=%7B%22items%22%3A%5B%5D%7D&cats-del="_s);
}

void TestRequests::shopSignBody_data()
{
    QTest::addColumn<QString>("banner");
    QTest::addColumn<QString>("widgetId");
    QTest::addColumn<QString>("picture");
    // In this form body a space becomes '+', unlike the %20 used for address values, and the
    // non-ASCII characters become escaped bytes.
    QTest::newRow("address") << u"http://img.test/店招 1.jpg"_s << u"5551"_s
                             << u"http%3A%2F%2Fimg.test%2F%B5%EA%D5%D0+1.jpg"_s;
    // An empty banner and an empty widget id leave picture= and widgetId= empty but still present.
    QTest::newRow("empty") << QString() << QString() << QString();
}

void TestRequests::shopSignBody()
{
    QFETCH(QString, banner);
    QFETCH(QString, widgetId);
    QFETCH(QString, picture);
    QCOMPARE(site::shopSignBody(shop(), banner, widgetId),
             u"action=module%2FModuleAction&event_submit_do_SaveParam=true&printInModule=true&isDefault=false"
             u"&bannerType=default&showTitle=false&picture="_s +
                 picture + u"&contentHight=120&navHight=30&widgetId="_s + widgetId +
                 u"&sid=s1A&pageId=p77&_tb_token_=tok9"_s);
    QCOMPARE(kShopSignPath.toString(), u"/module/moduleForm.htm?_input_charset=utf-8"_s);
}

void TestRequests::moduleSaves_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("bodies");
    const QString prefix =
        u"/module/moduleSave.htm?_input_charset=utf-8&isDefault=false&showTitle=false&widgetId="_s;
    const QString suffix = u"&sid=s1A&pageId=p77&_tb_token_=tok9"_s;
    // The id list holds the banner, then the two custom ids; only the two custom ids (11 and 22)
    // get saves. Each content is sent as it is stored in the detail, with no further encoding.
    QTest::newRow("professional: two modules")
        << u"旺铺专业版"_s << QStringList{prefix + u"11"_s + suffix, prefix + u"22"_s + suffix}
        << QStringList{u"content=%3Cp%3Eone"_s, u"content=two%20"_s};
    // Basic gets one save, to the first custom id, with define750 after its DEMO marker is
    // replaced by the shop's own address, encoded.
    QTest::newRow("basic: one module, own shop address")
        << u"旺铺基础版"_s << QStringList{prefix + u"11"_s + suffix}
        << QStringList{u"content=%3Ca+href%3Dhttp%3A%2F%2Fshop9.test%2F%3E"_s};
}

void TestRequests::moduleSaves()
{
    QFETCH(QString, caption);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, bodies);
    TemplateDetail detail;
    detail.define9501 = u"%3Cp%3Eone"_s;
    detail.define9502 = u"two%20"_s;
    detail.define750 = u"%3Ca+href%3DDEMO%3E"_s;
    const QList<PostRequest> saves =
        site::moduleSaves(editionCaptioned(caption), shop(), {u"7"_s, u"11"_s, u"22"_s}, detail, u"DEMO"_s,
                          u"http://shop9.test/"_s);
    QStringList gotPaths, gotBodies;
    for (const PostRequest& r : saves) {
        gotPaths << r.path;
        gotBodies << r.body;
    }
    QCOMPARE(gotPaths, paths);
    QCOMPARE(gotBodies, bodies);
}

void TestRequests::basicContent_data()
{
    QTest::addColumn<QString>("define750");
    QTest::addColumn<QString>("demo");
    QTest::addColumn<QString>("shopUrl");
    QTest::addColumn<QString>("expected");
    const QString demo = u"http%3A%2F%2Fdemo.test%2F"_s;
    // Every occurrence is replaced, and the shop address is encoded before it goes in.
    QTest::newRow("every occurrence") << u"a"_s + demo + u"b"_s + demo << demo << u"http://shop1.test/"_s
                                      << u"ahttp%3A%2F%2Fshop1.test%2Fbhttp%3A%2F%2Fshop1.test%2F"_s;
    QTest::newRow("GBK address") << demo << demo << u"http://中国.test/"_s
                                 << u"http%3A%2F%2F%D6%D0%B9%FA.test%2F"_s;
    // The match is case-sensitive, so an upper-case copy of the demo address is left alone.
    QTest::newRow("case-sensitive") << u"HTTP%3A%2F%2FDEMO.TEST%2F"_s << demo << u"x"_s
                                    << u"HTTP%3A%2F%2FDEMO.TEST%2F"_s;
    QTest::newRow("absent") << u"plain"_s << demo << u"x"_s << u"plain"_s;
    // An empty demo address replaces nothing.
    QTest::newRow("no demo address set") << u"plain"_s << QString() << u"x"_s << u"plain"_s;
}

void TestRequests::basicContent()
{
    QFETCH(QString, define750);
    QFETCH(QString, demo);
    QFETCH(QString, shopUrl);
    QFETCH(QString, expected);
    QCOMPARE(site::basicContent(define750, demo, shopUrl), expected);
}

void TestRequests::widgetIds_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<QString>("custom1");
    QTest::addColumn<QString>("custom2");
    // Custom ids are found from mentions of the custom-content text in the page. As the rows show,
    // with no mention both custom ids repeat the banner's id, and with a single mention both take
    // the id that follows it.
    const QString banner = u"<a href=\"moduleForm.htm?widgetId=100&sid=1\">店招</a>"_s;
    const QString mention = u"<b>自定义内容区 说明</b>"_s;
    const QString c1 = u"<a href=\"moduleForm.htm?widgetId=201&sid=1\">x</a>"_s;
    const QString alone = u"<i>>自定义内容区<</i>"_s;
    const QString c2 = u"<a href=\"moduleForm.htm?widgetId=202&sid=1\">y</a>"_s;
    QTest::newRow("three modules") << banner + mention + c1 + alone + c2 << u"100"_s << u"201"_s << u"202"_s;
    QTest::newRow("no custom text: shop-sign module") << banner + c1 << u"100"_s << u"100"_s << u"100"_s;
    QTest::newRow("first occurrence stands alone") << banner + alone + c2 << u"100"_s << u"202"_s << u"202"_s;
    // An empty page yields three empty ids rather than a failure.
    QTest::newRow("empty page") << QString() << QString() << QString() << QString();
}

void TestRequests::widgetIds()
{
    QFETCH(QString, page);
    QFETCH(QString, banner);
    QFETCH(QString, custom1);
    QFETCH(QString, custom2);
    QCOMPARE(readWidgetIds(page), (WidgetIds{banner, custom1, custom2}));
}

void TestRequests::switchAnswers()
{
    QVERIFY(offersTemplateSwitch(u"<p>一键使用新模板</p>"_s));
    // Only the full phrase counts; a shorter prefix of it does not offer a switch.
    QVERIFY(!offersTemplateSwitch(u"<p>一键使用</p>"_s));
    // The new sid is the value after sid= in the answer's url. A missing url or an empty value
    // gives an empty string.
    QCOMPARE(newSidFrom(u"{\"url\":\"http://x/?sid=n42\",\"ok\":1}"_s), u"n42"_s);
    QCOMPARE(newSidFrom(u"{\"ok\":1}"_s), QString());
    QCOMPARE(newSidFrom(u"{\"url\":\"sid=\",\"ok\":1}"_s), QString());
    // The header widget is the one with data-pid 23 and the footer the one with 33, the same pids
    // that pageJson puts in hd and ft. Their order in the page does not matter.
    const QString front = u"<div data-pid=\"33\" data-id=\"f9\" data-max=\"1\"></div>"
                          u"<div data-pid=\"23\" data-id=\"h8\" data-max=\"1\"></div>"_s;
    QCOMPARE(headerWidgetIdFrom(front), u"h8"_s);
    QCOMPARE(footerWidgetIdFrom(front), u"f9"_s);
    QCOMPARE(headerWidgetIdFrom(QString()), QString());
}

void TestRequests::publication_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("published");
    QTest::newRow("state 1") << u"{\"state\":\"1\"}"_s << true;
    // Publication counts as done when the state-1 text appears anywhere, even after a state 0 or
    // other text.
    QTest::newRow("anywhere, whatever else") << u"error {\"state\":\"0\"} x state\":\"1"_s << true;
    QTest::newRow("state 0") << u"{\"state\":\"0\"}"_s << false;
    // The key is matched case-sensitively.
    QTest::newRow("case") << u"{\"STATE\":\"1\"}"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestRequests::publication()
{
    QFETCH(QString, answer);
    QFETCH(bool, published);
    QCOMPARE(publicationSucceeded(answer), published);
}

void TestRequests::openApiSigning_data()
{
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("nickInAddress");
    QTest::addColumn<QString>("signature");
    QTest::newRow("chinese nick") << u"小店主"_s << u"%E5%B0%8F%E5%BA%97%E4%B8%BB"_s
                                  << u"E0F887FCF1092B22BFF77ABF6E8C9305"_s;
    // An empty expected signature means only the signature's shape is checked for this row.
    QTest::newRow("nick with address characters") << u"a&b c"_s << u"a%26b%20c"_s << QString();
    // Signed as the gateway decodes the address: '+' as '+', never as the space it differs from.
    QTest::newRow("nick with a plus") << u"a+b"_s << u"a%2Bb"_s << u"68E1263F886CB46179187682C93861FC"_s;
    // A space in the nick goes into the address as %20.
    QTest::newRow("nick with a space") << u"a b"_s << u"a%20b"_s << u"0E244619688904DAA081309A399174CA"_s;
    // A character outside the basic plane is escaped as one four-byte UTF-8 sequence.
    QTest::newRow("nick outside the basic plane")
        << u"\U0001F600店"_s << u"%F0%9F%98%80%E5%BA%97"_s << u"F88353C73E9EFCD824CD00489D75829E"_s;
}

void TestRequests::openApiSigning()
{
    QFETCH(QString, nick);
    QFETCH(QString, nickInAddress);
    QFETCH(QString, signature);
    const QString secret = u"0123456789abcdef0123456789abcdef"_s;
    // The timestamp is zero-padded year-month-day with a 24-hour clock, as the second check with
    // hour 23 confirms.
    const QString timestamp = openApiTimestamp(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    QCOMPARE(timestamp, u"2024-03-05 07:08:09"_s);
    QCOMPARE(openApiTimestamp(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58))), u"2024-12-31 23:59:58"_s);
    // The signing text is the secret, then each parameter name and value with no separators in
    // alphabetical order of name, then the secret again. The nick goes in unencoded.
    const QString text = signingText(u"12345678"_s, secret, nick, timestamp);
    QCOMPARE(text, secret + u"app_key12345678formatxmlmethodtaobao.sellercats.list.getnick"_s + nick +
                       u"sign_methodmd5timestamp2024-03-05 07:08:09v2.0"_s + secret);
    const QString sig = openApiSignature(text);
    // The md5 signature is 32 upper-case hexadecimal characters.
    QCOMPARE(sig.size(), 32);
    QCOMPARE(sig, sig.toUpper());
    if (!signature.isEmpty())
        QCOMPARE(sig, signature);
    // The nick is encoded in the address, but the space in the timestamp is left raw, and sign
    // comes last.
    QCOMPARE(
        openApiUrl({u"http"_s, u"api.test"_s}, u"12345678"_s, nick, timestamp, sig),
        u"http://api.test/router/rest?app_key=12345678&format=xml&method=taobao.sellercats.list.get&nick="_s +
            nickInAddress + u"&sign_method=md5&timestamp=2024-03-05 07:08:09&v=2.0&sign="_s + sig);
}

void TestRequests::catsDel_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("list");
    const auto cat = [](const QString& cid) {
        return u"<seller_cat><cid>"_s + cid + u"</cid><name>n</name></seller_cat>"_s;
    };
    const QString noCid = u"<seller_cat><name>n</name></seller_cat>"_s;
    const QString head = u"<sellercats_list_get_response><seller_cats list=\"true\">"_s;
    // Cids keep their order in the answer and are joined by an encoded '&' (%26).
    QTest::newRow("order kept") << head + cat(u"30"_s) + cat(u"10"_s) + cat(u"20"_s) << u"30%2610%2620"_s;
    QTest::newRow("one") << head + cat(u"7"_s) << u"7"_s;
    // A record without a cid leaves an empty slot between its neighbours, but empty slots at the
    // ends are dropped.
    QTest::newRow("missing cid in the middle") << head + cat(u"1"_s) + noCid + cat(u"3"_s) << u"1%26%263"_s;
    QTest::newRow("missing cid at the ends") << head + noCid + cat(u"2"_s) + noCid << u"2"_s;
    // Only cids inside seller_cat records count.
    QTest::newRow("cid before the first record ignored") << u"<cid>9</cid>"_s + cat(u"4"_s) << u"4"_s;
    // '&' and '=' inside a cid are encoded, so the list stays a single field.
    QTest::newRow("an id cannot add a field")
        << head + cat(u"1&_tb_token_=x"_s) + cat(u"2"_s) << u"1%26_tb_token_%3Dx%262"_s;
    // An answer with no records gives an empty list.
    QTest::newRow("no records") << u"<error_response><code>25</code></error_response>"_s << QString();
    QTest::newRow("empty answer") << QString() << QString();
}

void TestRequests::catsDel()
{
    QFETCH(QString, answer);
    QFETCH(QString, list);
    QCOMPARE(catsDelList(answer), list);
}

void TestRequests::categorySaveBody_data()
{
    QTest::addColumn<QString>("shopclassinfo");
    QTest::addColumn<QString>("catsDel");
    QTest::addColumn<QString>("body");
    // The category text is wrapped in an items array and encoded, with non-ASCII characters as
    // escaped bytes. The deletion list is inserted as given, since it is already encoded.
    QTest::newRow("categories")
        << u"{\"name\":\"女装\"}"_s << u"1%262"_s
        << u"_tb_token_=tok9&data=%7B%22items%22%3A%5B%7B%22name%22%3A%22%C5%AE%D7%B0%22%7D%5D%7D&cats-del=1%262"_s;
    QTest::newRow("empty") << QString() << QString()
                           << u"_tb_token_=tok9&data=%7B%22items%22%3A%5B%5D%7D&cats-del="_s;
}

void TestRequests::categorySaveBody()
{
    QFETCH(QString, shopclassinfo);
    QFETCH(QString, catsDel);
    QFETCH(QString, body);
    QCOMPARE(site::categorySaveBody(u"tok9"_s, shopclassinfo, catsDel), body);
    QCOMPARE(kCategorySavePath.toString(), u"/category/index.htm?action=category%2FCategoryAction"
                                           u"&event_submit_do_save_category=true&_input_charset=utf-8"_s);
}

void TestRequests::checks_data()
{
    QTest::addColumn<QString>("tbName");
    QTest::addColumn<QString>("shopUrl");
    QTest::addColumn<QString>("shopType");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QString>("shopversion");
    QTest::addColumn<QString>("message"); // empty: the click goes on
    QTest::addColumn<QString>("title");
    const QString pro = u"旺铺专业版"_s, basic = u"旺铺基础版"_s;
    // The no-shop check comes first and wins even when the nick and address are empty.
    QTest::newRow("no shop, even with other captions empty")
        << QString() << QString() << u"未开通店铺"_s << true << u"未开通店铺"_s << u"未开店帐号不能装修!"_s
        << u"提醒"_s;
    // An empty shop type maps to Edition::None, which means no login yet.
    QTest::newRow("before any login")
        << QString() << QString() << QString() << true << pro << u"请先登录淘宝帐号!"_s << u"提醒"_s;
    QTest::newRow("nick missing") << QString() << u"http://s"_s << pro << true << pro
                                  << u"请先登录淘宝帐号!"_s << u"提醒"_s;
    QTest::newRow("address missing") << u"n"_s << QString() << pro << true << pro << u"请先登录淘宝帐号!"_s
                                     << u"提醒"_s;
    // The class check runs only after both the nick and the address are present.
    QTest::newRow("no class chosen") << u"n"_s << u"http://s"_s << pro << false << pro
                                     << u"请先选择装修模板!"_s << u"提醒"_s;
    // An edition mismatch uses a different title from the earlier refusals.
    QTest::newRow("professional shop, basic template")
        << u"n"_s << u"http://s"_s << pro << true << basic << u"旺铺专业版只能使用专业版模板!"_s << u"警告"_s;
    QTest::newRow("basic shop, professional template")
        << u"n"_s << u"http://s"_s << basic << true << pro << u"旺铺基础版只能使用基础版模板!"_s << u"警告"_s;
    // An empty shopversion counts as a mismatch, not a pass.
    QTest::newRow("template without detail") << u"n"_s << u"http://s"_s << basic << true << QString()
                                             << u"旺铺基础版只能使用基础版模板!"_s << u"警告"_s;
    QTest::newRow("all pass") << u"n"_s << u"http://s"_s << pro << true << pro << QString() << QString();
}

void TestRequests::checks()
{
    QFETCH(QString, tbName);
    QFETCH(QString, shopUrl);
    QFETCH(QString, shopType);
    QFETCH(bool, chosen);
    QFETCH(QString, shopversion);
    QFETCH(QString, message);
    QFETCH(QString, title);
    // An empty optional means the click goes on; otherwise it carries the message and title to
    // show.
    const auto refusal =
        decoration::refusalFor({tbName, shopUrl, editionCaptioned(shopType), chosen, shopversion});
    if (message.isEmpty()) {
        QVERIFY(!refusal);
        return;
    }
    QVERIFY(refusal);
    QCOMPARE(refusal->message, message);
    QCOMPARE(refusal->title, title);
}

// A class list or template detail on its way: the login and class checks come first; the
// edition check would read the previous template's detail, so the wait is named before it.
void TestRequests::checksWhileAChoiceIsOnItsWay_data()
{
    QTest::addColumn<QString>("tbName");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QString>("shopversion");
    QTest::addColumn<QString>("message");
    const QString pro = u"旺铺专业版"_s, basic = u"旺铺基础版"_s;
    const QString waiting = u"模板信息正在加载,请稍候再点击装修按钮!"_s;
    QTest::newRow("before any login") << QString() << true << pro << u"请先登录淘宝帐号!"_s;
    QTest::newRow("no class chosen") << u"n"_s << false << pro << u"请先选择装修模板!"_s;
    // While a choice is pending, the wait message replaces the edition check whatever shopversion
    // says, matching or not, and even when it is empty.
    QTest::newRow("previous template of the shop's edition") << u"n"_s << true << pro << waiting;
    QTest::newRow("previous template of another edition") << u"n"_s << true << basic << waiting;
    QTest::newRow("no template before") << u"n"_s << true << QString() << waiting;
}

void TestRequests::checksWhileAChoiceIsOnItsWay()
{
    QFETCH(QString, tbName);
    QFETCH(bool, chosen);
    QFETCH(QString, shopversion);
    QFETCH(QString, message);
    // The edition and address are fixed, so only the login, class and wait checks decide the
    // result.
    decoration::CheckInputs in{tbName, u"http://s"_s, Edition::Professional, chosen, shopversion};
    in.templateChoicePending = true;
    const auto refusal = decoration::refusalFor(in);
    QVERIFY(refusal);
    QCOMPARE(refusal->message, message);
    QCOMPARE(refusal->title, u"提醒"_s);
}

void TestRequests::draftAfterAStop_data()
{
    using decoration::DraftEnd;
    using decoration::Parts;
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<Step>("step");
    QTest::addColumn<StepFailure>("failure");
    QTest::addColumn<DraftEnd>("draft");
    const Parts all;
    // A default Parts means all parts; these two set a single flag each.
    const Parts categoriesOnly{false, false, false, false, true};
    const Parts signOnly{false, false, true, false, false};
    QTest::newRow("publication refused") << all << Step::Layout << StepFailure::None << DraftEnd::Unpublished;
    QTest::newRow("publication lost")
        << all << Step::Publication << StepFailure::NoAnswer << DraftEnd::Unpublished;
    QTest::newRow("sign after the layout")
        << all << Step::ShopSign << StepFailure::ErrorStatus << DraftEnd::Unpublished;
    // The layout's request went out; its answer did not come back.
    QTest::newRow("layout lost") << all << Step::Layout << StepFailure::NoAnswer << DraftEnd::Unpublished;
    QTest::newRow("layout cancelled")
        << all << Step::Layout << StepFailure::Cancelled << DraftEnd::Unpublished;
    // Only an untrusted layout step leaves the draft unchanged when all parts run, because nothing
    // was sent. Any other failure at or after the layout step leaves an unpublished draft.
    QTest::newRow("layout untrusted") << all << Step::Layout << StepFailure::Untrusted << DraftEnd::Unchanged;
    QTest::newRow("categories only, publication refused")
        << categoriesOnly << Step::Layout << StepFailure::None << DraftEnd::Unchanged;
    // With the sign only, failing while reading ids changes nothing; failing at the sign itself
    // leaves it unpublished.
    QTest::newRow("sign only, ids unread")
        << signOnly << Step::WidgetIds << StepFailure::ErrorStatus << DraftEnd::Unchanged;
    QTest::newRow("sign only, sign failed")
        << signOnly << Step::ShopSign << StepFailure::LoginExpired << DraftEnd::Unpublished;
}

// A run that stopped says whether the shop-administration pages now show what customers do not.
void TestRequests::draftAfterAStop()
{
    QFETCH(decoration::Parts, parts);
    QFETCH(Step, step);
    QFETCH(StepFailure, failure);
    QFETCH(decoration::DraftEnd, draft);
    // draftEndOfStop takes the parts chosen and the step and failure where the run stopped.
    QCOMPARE(decoration::draftEndOfStop(parts, {step, failure}), draft);
}

// No window is shown, because the builders and checks need neither a GUI nor a network.
QTEST_GUILESS_MAIN(TestRequests)
#include "test_requests.moc"
