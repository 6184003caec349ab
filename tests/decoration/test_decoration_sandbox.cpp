// "开始装修" end to end against the in-process sandbox: the requests as the peers receive
// them, the signed open-API call, the progress label and the decorated shop.
#include "decorationwindow.h"

#include "catalogue/templateservice.h"
#include "net/codepage.h"
#include "net/textutil.h"
#include "sandbox/sandbox.h"
#include "support/files.h"
#include "support/netlimits.h"
#include "support/overrides.h"
#include "support/sandboxfaults.h"
#include "support/sandboxsession.h"
#include "toolkit/messagebox.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;
using sandbox::Service;
using toolkit::MessageBox;

namespace {

// The timestamp the expected open-API addresses spell out comes from this clock.
const QDateTime kNow(QDate(2024, 3, 5), QTime(7, 8, 9));

// A copy of a logged request's fields, kept after the sandbox's log is cleared.
struct Logged
{
    Service service;
    QByteArray method;
    QByteArray target;
    QByteArray body;
};

QString text(Service s)
{
    return sandbox::serviceName(s);
}

// One run of the sandbox with the program's settings and clock pointed at it.
class DecorationRun : public testsupport::SandboxRun
{
public:
    // A constructor cannot use QVERIFY, so a sandbox that fails to start ends the whole test
    // process.
    DecorationRun()
    {
        if (!start())
            qFatal("sandbox: %s", qPrintable(sb.errorText()));
    }

    // What the login window leaves behind: the session cookie in the shared jar, the shop's
    // values in ShopContext and the three captions.
    sandbox::Session logIn(DecorationWindow& w, const QString& login, const QString& password)
    {
        const std::optional<testsupport::ShopLogin> l = logInToShop(login, password);
        // A failed login returns a default Session, whose empty cookie callers check.
        if (!l)
            return {};
        w.context() = l->context;
        w.logIn(l->nick, l->shopUrl, l->edition);
        return l->session;
    }

    // The choice in the catalogue panel: a class button and a template whose detail came
    // from the template service.
    sandbox::TemplateSpec choose(DecorationWindow& w, sandbox::Edition edition)
    {
        // Takes the first template of the edition in the sandbox's order. Template classes 1 to 3
        // map to Option1[0] to Option1[2], and a default TemplateSpec, whose id the tests expect
        // to be 0, means none was found.
        for (const sandbox::TemplateSpec& t : sb.templates()) {
            if (t.edition != edition)
                continue;
            w.Option1[t.templateClass - 1]->setChecked(true);
            w.templateId = t.id;
            // This fetch goes to the template service and is logged, so tests take the requests
            // after choose() and before clicking.
            w.detail = FetchTemplateDetail(t.id).detail;
            return t;
        }
        return {};
    }

    QList<Logged> takeRequests()
    {
        QList<Logged> out;
        for (const sandbox::LoggedRequest& r : sb.requests())
            out.append({r.service, r.method, r.target, r.body});
        // Clearing means the next call returns only what was sent since this one.
        sb.clearRequests();
        return out;
    }

private:
    // Members are built after the base and before the constructor body, so the clock is fixed
    // before start() runs.
    testsupport::ScopedClock m_clock{kNow};
};

QString pathOf(const QByteArray& target)
{
    // Drops the query: "/layout.htm?sid=1" gives "/layout.htm", and a target without '?' is kept
    // whole.
    const qsizetype q = target.indexOf('?');
    return QString::fromLatin1(q < 0 ? target : target.left(q));
}

// "GET /layout.htm" for each request, in order.
QStringList methodsAndPaths(const QList<Logged>& requests)
{
    QStringList out;
    for (const Logged& r : requests)
        out << QString::fromLatin1(r.method) + u' ' + pathOf(r.target);
    return out;
}

// MD5 of the UTF-8 text as upper-case hex, the form the expected open-API addresses carry.
QString signatureOf(const QString& signingText)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(signingText.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

// The eight progress texts of a clean run in order, ending with the completion text the label
// keeps.
const QStringList kProgress{u"正在设置页面布局"_s, u"正在设置页面样式配色"_s, u"正在获取各部件编号"_s,
                            u"正在装修店招"_s,     u"正在装修自定义模板"_s,   u"正在配置宝贝分类信息"_s,
                            u"正在发布站点"_s,     u"站点发布完成!"_s};

// The shops of the step table: a basic shop, a professional one already on the new template
// system, and a professional one that is still offered the switch.
enum class ShopKind
{
    Basic,
    Professional,
    Offered,
};

// One request of a clean run, as the table names it.
struct Sent
{
    Service service;
    QByteArray path;
    bool operator==(const Sent&) const = default;
};

// Offered shops stop after the switch: layout read, switch, publication and front page, then the
// seller clicks again. A basic run sends 10 requests. A professional run adds the leading layout
// read and a second module save, 12 in all.
QList<Sent> cleanRun(ShopKind kind, int shopId)
{
    const Service a = Service::ShopAdmin;
    if (kind == ShopKind::Offered)
        return {{a, "/layout.htm"},
                {a, "/jsonResult.htm"},
                {a, "/releaseSite.htm"},
                {Service::Front, "/shop" + QByteArray::number(shopId) + ".htm"}};
    QList<Sent> sent;
    if (kind == ShopKind::Professional)
        sent << Sent{a, "/layout.htm"};
    sent << Sent{a, "/layout/layoutOpt.htm"} << Sent{a, "/template/templateStyle.htm"}
         << Sent{a, "/template/templateStyle.htm"} << Sent{a, "/layout.htm"}
         << Sent{a, "/module/moduleForm.htm"} << Sent{a, "/module/moduleSave.htm"};
    if (kind == ShopKind::Professional)
        sent << Sent{a, "/module/moduleSave.htm"};
    sent << Sent{Service::OpenApi, "/router/rest"} << Sent{a, "/category/index.htm"}
         << Sent{a, "/releaseSite.htm"} << Sent{Service::TemplateApi, "/Api/User/FeedBackTemplate.aspx"};
    return sent;
}

// A run of the same request one after the other counts once: the client may send a request
// again on a fresh connection when a reused one closes without an answer.
QList<Sent> collapsed(const QList<Sent>& sent)
{
    QList<Sent> out;
    for (const Sent& s : sent)
        if (out.isEmpty() || !(out.last() == s))
            out.append(s);
    return out;
}

// Each parent category followed by its children, as one flat list to compare with the shop's
// categories.
QStringList categoryNames(const sandbox::TemplateSpec& t)
{
    QStringList names;
    for (const sandbox::CategorySpec& c : t.categories)
        names << c.name << c.children;
    return names;
}

QStringList categoryNames(const QList<sandbox::Category>& categories)
{
    QStringList names;
    for (const sandbox::Category& c : categories)
        names << c.name;
    return names;
}

// Modules of one pid, in the layout's order.
QList<const sandbox::Module*> modulesOf(const sandbox::Site& site, int pid)
{
    QList<const sandbox::Module*> out;
    for (const sandbox::Module* m : site.layout.modules())
        if (m->pid == pid)
            out.append(m);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(ShopKind)

class TestDecorationSandbox : public QObject
{
    Q_OBJECT
private slots:
    // Every test starts with an OK answer ready for any message box, and cleanup removes it so no
    // answer leaks into the next test.
    void init() { m_answers.emplace(MessageBox::AnswerOk); }
    void cleanup() { m_answers.reset(); }

    void refusalsSendNothing_data();
    void refusalsSendNothing();
    void basicShop();
    void professionalShop();
    void nickWithPlusListsOldCategories();
    void offeredShopIsSwitchedThenDecorated();
    void failedPublicationSendsNoFeedback();
    void secondClickDuringARunStartsNothing();
    void logNamesTheRequestsAndHoldsNoSecret();
    void failedStepStopsTheRun_data();
    void failedStepStopsTheRun();
    void progressClearsForANewChoice();

private:
    std::optional<testsupport::ScopedMessageBoxAnswer> m_answers;
};

// templateEdition 0 chooses a basic template and 1 a professional one. The "no shop" row logs in
// without a session, with the NoShop edition only.
void TestDecorationSandbox::refusalsSendNothing_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("chooseClass");
    QTest::addColumn<int>("templateEdition"); // -1: no template detail
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    QTest::newRow("no shop") << u"noshop"_s << true << 0 << u"未开店帐号不能装修!"_s << u"提醒"_s;
    QTest::newRow("not logged in") << QString() << true << 0 << u"请先登录淘宝帐号!"_s << u"提醒"_s;
    QTest::newRow("no class chosen") << u"basic"_s << false << 0 << u"请先选择装修模板!"_s << u"提醒"_s;
    QTest::newRow("basic shop, professional template")
        << u"basic"_s << true << 1 << u"旺铺基础版只能使用基础版模板!"_s << u"警告"_s;
    QTest::newRow("professional shop, basic template")
        << u"switched"_s << true << 0 << u"旺铺专业版只能使用专业版模板!"_s << u"警告"_s;
    QTest::newRow("template detail missing")
        << u"switched"_s << true << -1 << u"旺铺专业版只能使用专业版模板!"_s << u"警告"_s;
}

void TestDecorationSandbox::refusalsSendNothing()
{
    QFETCH(QString, login);
    QFETCH(bool, chooseClass);
    QFETCH(int, templateEdition);
    QFETCH(QString, message);
    QFETCH(QString, title);
    DecorationRun run;
    DecorationWindow w;
    // Only the edition and captions are set, with no cookie, as a capture of an account without a
    // shop leaves them.
    if (login == "noshop"_L1) {
        w.logIn(QString(), QString(), Edition::NoShop); // what the no-shop capture writes
    } else if (!login.isEmpty()) {
        run.logIn(w, login, login + u"123"_s);
    }
    if (templateEdition >= 0)
        run.choose(w, templateEdition == 1 ? sandbox::Edition::Professional : sandbox::Edition::Basic);
    // choose() checks a class button, and exclusive radio buttons cannot all be unchecked, so
    // exclusivity is turned off first. Then only the third button follows chooseClass.
    for (QRadioButton* o : w.Option1) {
        o->setAutoExclusive(false);
        o->setChecked(false);
    }
    w.Option1[2]->setChecked(chooseClass);
    // Drops the login and detail requests, so any request left afterwards came from the refused
    // click.
    run.sb.clearRequests();

    w.Command2->click();
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, message);
    QCOMPARE(shown[0].title, title);
    QCOMPARE(shown[0].icon, MessageBox::Warning);
    QCOMPARE(shown[0].buttons, MessageBox::Ok);
    QVERIFY(run.sb.requests().isEmpty());
    QVERIFY(w.progress.isEmpty());
    QCOMPARE(w.inputLocks, QList<bool>()); // a refused click locks nothing
}

void TestDecorationSandbox::basicShop()
{
    DecorationRun run;
    DecorationWindow w;
    const int shopId = sandbox::Sandbox::kBasicShopId;
    const sandbox::Session session = run.logIn(w, u"basic"_s, u"basic123"_s);
    QVERIFY(!session.cookie.isEmpty());
    const sandbox::TemplateSpec t = run.choose(w, sandbox::Edition::Basic);
    QVERIFY(t.id != 0);
    // The detail's content refers to the demo shop, which the run replaces with the seller's
    // address, as the check of got[5] shows.
    QVERIFY(w.detail.define750.contains(run.sb.demoShopAddress()));
    const sandbox::Shop before = *run.sb.shop(shopId);
    const int usesBefore = run.sb.useCount(t.id);
    run.takeRequests();

    w.Command2->click();

    QCOMPARE(w.progress, kProgress);
    QCOMPARE(w.ZxProgress->text(), u"站点发布完成!"_s);
    QVERIFY(MessageBox::takeShown().isEmpty());
    const sandbox::Shop after = *run.sb.shop(shopId);

    // The requests, in order, as the peers received them.
    const QString sid = w.shop.Sid, page = w.shop.PageId, token = w.shop.TbToken;
    // The header and footer widget ids of the session go into the layout JSON, which is sent GBK
    // URL-encoded.
    const QString pagejson =
        u"{hd:[{id:%1,pid:23,main:[{id:0,pid:5001},{id:0,pid:5002}]}],bd:[{id:0,pid:1,main:"
        u"[{id:0,pid:5003},{id:0,pid:4004}],sub:[{id:0,pid:4031},{id:0,pid:4010}]}],ft:[{id:%2,"
        u"pid:33,main:[]}]}"_s.arg(w.shop.HeaderWidgetId, w.shop.FooterWidgetId);
    // Built by concatenation: the texts hold "%2F" and the like, which arg() would fill.
    const QString style =
        u"/template/"
        u"templateStyle.htm?action=template%2FCustomStyleAction&event_submit_do_saveTemplateStyle=true"
        u"&sid="_s +
        sid +
        u"&bshow=1&hshow=1&tab=1&horizontalTab=1&hdbgimg=background-image%3A+url%28about%3Ablank%29%3B"
        u"background-repeat%3A+repeat%3Bbackground-position%3A+left+0%3Bbackground-color%3A+%23"_s +
        t.skinColor +
        u"%3Bmargin-bottom%3A10px%3B&bdbgimg=background-image%3Anone%3Bbackground-color%3A+%23"_s +
        t.skinColor + u"%3B&skinvalue="_s + t.skinValue + u"&_tb_token_="_s + token;
    const QList<const sandbox::Module*> signs = modulesOf(after.site, sandbox::pid::ShopSign);
    const QList<const sandbox::Module*> customs = modulesOf(after.site, sandbox::pid::CustomContent);
    QCOMPARE(signs.size(), 1);
    QCOMPARE(customs.size(), 1);
    // Widget ids are read from the decorated site, since the run itself looks them up with its
    // layout read.
    const QString signId = QString::number(signs[0]->widgetId),
                  customId = QString::number(customs[0]->widgetId);
    const QString nick = u"小鱼儿"_s;
    const QString timestamp = u"2024-03-05 07:08:09"_s;
    // Secret, then each parameter name and value with the names in alphabetical order, then the
    // secret again, all hashed.
    const QString signature =
        signatureOf(run.sb.appSecret() + u"app_key"_s + run.sb.appKey() +
                    u"formatxmlmethodtaobao.sellercats.list.getnick"_s + nick + u"sign_methodmd5timestamp"_s +
                    timestamp + u"v2.0"_s + run.sb.appSecret());
    // Old category ids joined by "%26", an encoded '&'. For example ids 7 and 9 give "7%269".
    QString cids;
    for (const sandbox::Category& c : before.categories)
        cids += (cids.isEmpty() ? QString() : u"%26"_s) + QString::number(c.cid);

    const QList<Logged> got = run.takeRequests();
    const QList<std::pair<Service, QString>> expected = {
        {Service::ShopAdmin,
         u"GET /layout/layoutOpt.htm?_tb_token_=%1&opt=layout&sid=%2&pageId=%3&pagejson="_s.arg(token, sid,
                                                                                                page) +
             UrlEncodeGbk(pagejson)},
        {Service::ShopAdmin, u"GET "_s + style},
        {Service::ShopAdmin, u"GET "_s + style},
        {Service::ShopAdmin, u"GET /layout.htm?sid=%1&pageId=%2"_s.arg(sid, page)},
        {Service::ShopAdmin, u"POST /module/moduleForm.htm?_input_charset=utf-8"_s},
        {Service::ShopAdmin,
         u"POST "
         u"/module/moduleSave.htm?_input_charset=utf-8&isDefault=false&showTitle=false&widgetId=%1&sid=%2"
         u"&pageId=%3&_tb_token_=%4"_s.arg(customId, sid, page, token)},
        {Service::OpenApi,
         u"GET /router/rest?app_key="_s + run.sb.appKey() +
             u"&format=xml&method=taobao.sellercats.list.get&nick=%E5%B0%8F%E9%B1%BC%E5%84%BF"
             u"&sign_method=md5&timestamp="_s +
             timestamp + u"&v=2.0&sign="_s + signature},
        {Service::ShopAdmin, u"POST /category/index.htm?action=category%2FCategoryAction"
                             u"&event_submit_do_save_category=true&_input_charset=utf-8"_s},
        {Service::ShopAdmin,
         u"GET /releaseSite.htm?_input_charset=utf-8&sid=%1&_tb_token_=%2"_s.arg(sid, token)},
        {Service::TemplateApi, u"GET /Api/User/FeedBackTemplate.aspx?templateid=%1"_s.arg(t.id)},
    };
    // Both sides become lines of service, method and target, so a mismatch shows as a text diff.
    QStringList gotLines, expectedLines;
    for (const Logged& r : got)
        gotLines << text(r.service) + u' ' + QString::fromLatin1(r.method + ' ' + r.target);
    for (const auto& [service, line] : expected)
        expectedLines << text(service) + u' ' + line;
    // The timestamp's space travels as the HTTP client sends it: raw or as "%20".
    gotLines.replaceInStrings(u"timestamp=2024-03-05%2007:08:09"_s, u"timestamp=2024-03-05 07:08:09"_s);
    QCOMPARE(gotLines.join(u'\n'), expectedLines.join(u'\n'));

    // Bodies as GBK bytes.
    const QString shopAddress = run.sb.shopAddress(shopId);
    // got[4] is the shop-sign form, got[5] the custom content save and got[7] the category save,
    // in the order of the list above.
    QCOMPARE(got[4].body,
             gbkEncode(u"action=module%2FModuleAction&event_submit_do_SaveParam=true&printInModule=true"
                       u"&isDefault=false&bannerType=default&showTitle=false&picture="_s +
                       UrlEncodeGbk(w.detail.shopbanner) + u"&contentHight=120&navHight=30&widgetId="_s +
                       signId + u"&sid="_s + sid + u"&pageId="_s + page + u"&_tb_token_="_s + token));
    QString content = w.detail.define750;
    content.replace(run.sb.demoShopAddress(), UrlEncodeGbk(shopAddress));
    QCOMPARE(got[5].body, gbkEncode(u"content="_s + content));
    QCOMPARE(got[7].body, gbkEncode(u"_tb_token_="_s + token + u"&data=%7B%22items%22%3A%5B"_s +
                                    UrlEncodeGbk(w.detail.shopclassinfo) + u"%5D%7D&cats-del="_s + cids));

    // The login's session cookie on every shop-administration request.
    for (const sandbox::LoggedRequest& r : run.sb.requests(Service::ShopAdmin))
        QVERIFY(r.header("Cookie").contains("cookie2=" + session.cookie));

    // The shop as published.
    QVERIFY(after.published);
    // Exactly one publication, the run's own.
    QCOMPARE(after.releaseCount, before.releaseCount + 1);
    const sandbox::Site& site = *after.published;
    QCOMPARE(modulesOf(site, sandbox::pid::ShopSign)[0]->picture, w.detail.shopbanner);
    QCOMPARE(site.style.skinValue, t.skinValue);
    QCOMPARE(site.style.headerColor, u'#' + t.skinColor);
    QCOMPARE(site.style.bodyColor, u'#' + t.skinColor);
    const QString html = modulesOf(site, sandbox::pid::CustomContent)[0]->content;
    QCOMPARE(html, sandbox::basicContent(t, shopAddress));
    QCOMPARE(categoryNames(after.categories), categoryNames(t)); // the old ones are gone
    // The feedback request counts one use of the template.
    QCOMPARE(run.sb.useCount(t.id), usesBefore + 1);
    QVERIFY(w.Command2->isEnabled());
    QCOMPARE(w.inputLocks, (QList<bool>{true, false}));
}

void TestDecorationSandbox::professionalShop()
{
    DecorationRun run;
    DecorationWindow w;
    const int shopId = sandbox::Sandbox::kProfessionalSwitchedShopId;
    run.logIn(w, u"switched"_s, u"switched123"_s);
    const sandbox::TemplateSpec t = run.choose(w, sandbox::Edition::Professional);
    QVERIFY(t.id != 0);
    run.takeRequests();

    w.Command2->click();

    QCOMPARE(w.progress, kProgress);
    const QList<Logged> got = run.takeRequests();
    const QStringList paths = methodsAndPaths(got);
    QCOMPARE(paths, (QStringList{u"GET /layout.htm"_s, u"GET /layout/layoutOpt.htm"_s,
                                 u"GET /template/templateStyle.htm"_s, u"GET /template/templateStyle.htm"_s,
                                 u"GET /layout.htm"_s, u"POST /module/moduleForm.htm"_s,
                                 u"POST /module/moduleSave.htm"_s, u"POST /module/moduleSave.htm"_s,
                                 u"GET /router/rest"_s, u"POST /category/index.htm"_s,
                                 u"GET /releaseSite.htm"_s, u"GET /Api/User/FeedBackTemplate.aspx"_s}));
    // got[0] is the leading layout read, so got[1] is the layout write. Its body region holds pid
    // 231 with two 5003 modules.
    QVERIFY(got[1].target.contains(
        UrlEncodeGbk(u",bd:[{id:0,pid:231,main:[{id:0,pid:5003},{id:0,pid:5003}]},"_s).toLatin1()));
    // The two module saves carry the detail's two professional contents in order.
    QCOMPARE(got[6].body, gbkEncode(u"content="_s + w.detail.define9501));
    QCOMPARE(got[7].body, gbkEncode(u"content="_s + w.detail.define9502));

    const sandbox::Shop after = *run.sb.shop(shopId);
    QVERIFY(after.published);
    const QList<const sandbox::Module*> customs = modulesOf(*after.published, sandbox::pid::CustomContent);
    QCOMPARE(customs.size(), 2);
    QCOMPARE(customs[0]->content, sandbox::professionalContent1(t));
    QCOMPARE(customs[1]->content, sandbox::professionalContent2(t));
    QCOMPARE(after.published->style.headerColor, u'#' + t.skinColor);
    QCOMPARE(categoryNames(after.categories), categoryNames(t));
}

// The open API checks the signature against the nick as it decodes it from the address, so a
// "+" in the nick must be signed as "+": a refused call would list no old category for
// deletion, and the template's categories would pile up on the shop's.
void TestDecorationSandbox::nickWithPlusListsOldCategories()
{
    DecorationRun run;
    DecorationWindow w;
    const int shopId = run.sb.addShop({u"plus"_s, u"a+b"_s, u"plus123"_s, 0}, sandbox::Edition::Basic, false);
    QVERIFY(!run.logIn(w, u"plus"_s, u"plus123"_s).cookie.isEmpty());
    QCOMPARE(w.TbName->text(), u"a+b"_s);
    const sandbox::TemplateSpec t = run.choose(w, sandbox::Edition::Basic);
    QVERIFY(t.id != 0);
    const sandbox::Shop before = *run.sb.shop(shopId);
    QVERIFY(!before.categories.isEmpty());
    run.takeRequests();

    w.Command2->click();

    QCOMPARE(w.progress, kProgress);
    const QList<Logged> got = run.takeRequests();
    const QStringList paths = methodsAndPaths(got);
    // The category save must come straight after the open-API call.
    const qsizetype api = paths.indexOf(u"GET /router/rest"_s);
    QVERIFY(api >= 0);
    QCOMPARE(paths.value(api + 1), u"POST /category/index.htm"_s);
    // The gateway accepted the call: the shop's old categories are named for deletion.
    QString cids;
    for (const sandbox::Category& c : before.categories)
        cids += (cids.isEmpty() ? QString() : u"%26"_s) + QString::number(c.cid);
    // A refused call would leave the list after "cats-del=" empty, and this check would fail.
    QVERIFY(got[api + 1].body.endsWith("&cats-del=" + cids.toLatin1()));
    const sandbox::Shop after = *run.sb.shop(shopId);
    QCOMPARE(categoryNames(after.categories), categoryNames(t)); // the old ones are gone

    // Signed as the address carries it: the nick with its "+".
    const QString timestamp = u"2024-03-05 07:08:09"_s;
    const QString signature =
        signatureOf(run.sb.appSecret() + u"app_key"_s + run.sb.appKey() +
                    u"formatxmlmethodtaobao.sellercats.list.getnick"_s + u"a+b"_s +
                    u"sign_methodmd5timestamp"_s + timestamp + u"v2.0"_s + run.sb.appSecret());
    // The sent address is brought to a raw space in the timestamp before comparing. The nick
    // appears as "a%2Bb" while the signature covers "a+b".
    QString target = QString::fromLatin1(got[api].target);
    target.replace(u"timestamp=2024-03-05%2007:08:09"_s, u"timestamp=2024-03-05 07:08:09"_s);
    QCOMPARE(target,
             u"/router/rest?app_key="_s + run.sb.appKey() +
                 u"&format=xml&method=taobao.sellercats.list.get&nick=a%2Bb&sign_method=md5&timestamp="_s +
                 timestamp + u"&v=2.0&sign="_s + signature);
}

void TestDecorationSandbox::offeredShopIsSwitchedThenDecorated()
{
    DecorationRun run;
    DecorationWindow w;
    const int shopId = sandbox::Sandbox::kProfessionalOfferedShopId;
    run.logIn(w, u"pro"_s, u"pro123"_s);
    run.choose(w, sandbox::Edition::Professional);
    // Kept to show what the switch changes: sid and widget ids are replaced, while page id and
    // token stay as at login.
    const ShopContext atLogin = w.shop;
    run.takeRequests();

    w.Command2->click();
    auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, u"模板切换完毕,请重新点击装修按钮进行装修!"_s);
    QCOMPARE(shown[0].icon, MessageBox::Information);
    QVERIFY(w.progress.isEmpty());
    const sandbox::Shop switched = *run.sb.shop(shopId);
    // One switch, and the session now holds the switched shop's sid.
    QCOMPARE(switched.switchCount, 1);
    QCOMPARE(w.shop.Sid, QString::number(switched.sid));
    QVERIFY(w.shop.Sid != atLogin.Sid);
    QCOMPARE(w.shop.HeaderWidgetId, QString::number(switched.site.layout.headerWidgetId()));
    QCOMPARE(w.shop.FooterWidgetId, QString::number(switched.site.layout.footerWidgetId()));
    QCOMPARE(w.shop.PageId, atLogin.PageId);
    QCOMPARE(w.shop.TbToken, atLogin.TbToken);
    QStringList paths;
    for (const Logged& r : run.takeRequests())
        paths << text(r.service) + u' ' + pathOf(r.target);
    // The first click ends after the four switch requests and sends no decoration request.
    QCOMPARE(paths, (QStringList{u"shop-admin /layout.htm"_s, u"shop-admin /jsonResult.htm"_s,
                                 u"shop-admin /releaseSite.htm"_s,
                                 u"front /shop%1.htm"_s.arg(sandbox::Sandbox::kProfessionalOfferedShopId)}));

    // The second click decorates, with the header and footer read from the front page.
    w.Command2->click();
    QCOMPARE(w.progress, kProgress);
    QVERIFY(MessageBox::takeShown().isEmpty());
    QCOMPARE(run.sb.shop(shopId)->switchCount, 1);
}

void TestDecorationSandbox::failedPublicationSendsNoFeedback()
{
    DecorationRun run;
    DecorationWindow w;
    const int shopId = sandbox::Sandbox::kBasicShopId;
    run.logIn(w, u"basic"_s, u"basic123"_s);
    const sandbox::TemplateSpec t = run.choose(w, sandbox::Edition::Basic);
    const int uses = run.sb.useCount(t.id);
    // The publication now fails, after the categories were saved.
    run.sb.setPublishable(shopId, false);
    run.takeRequests();

    w.Command2->click();

    // The categories are saved before the publication, and are live whatever it does.
    const QString failed = u"站点发布失败,请重试!"_s + decoration::kCategoriesLiveNote.toString();
    QStringList expected = kProgress;
    expected.last() = failed;
    QCOMPARE(w.progress, expected);
    QCOMPARE(w.ZxProgress->text(), failed);
    QVERIFY(MessageBox::takeShown().isEmpty());
    // Without a publication no feedback request is sent and the use count stays.
    QVERIFY(run.sb.requests(Service::TemplateApi).isEmpty());
    QCOMPARE(run.sb.useCount(t.id), uses);
    QVERIFY(w.Command2->isEnabled());
}

void TestDecorationSandbox::secondClickDuringARunStartsNothing()
{
    DecorationRun run;
    DecorationWindow w;
    run.logIn(w, u"basic"_s, u"basic123"_s);
    run.choose(w, sandbox::Edition::Basic);
    // Enabling Command1 makes its disabling during the run observable.
    w.Command1->setEnabled(true);
    run.takeRequests();

    // The first style request gets no answer until the test has clicked again.
    sandbox::Fault hang;
    hang.service = Service::ShopAdmin;
    hang.pathPrefix = "/template/templateStyle.htm";
    hang.kind = sandbox::Fault::Kind::Hang;
    hang.times = 1;
    const int faultId = run.sb.addFault(hang);

    struct Seen
    {
        bool command1Enabled = true;
        bool command2Enabled = true;
        std::optional<Qt::CursorShape> cursor;
        QList<bool> locks;
        qsizetype requestsBefore = -1;
        qsizetype requestsAfter = -1;
    } seen;
    // The run keeps the event loop turning inside click(), so this timer fires while the first
    // style request hangs.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto styles = run.sb.requests(Service::ShopAdmin);
        // The size check counts only shop-admin requests.
        if (styles.size() < 2) // the layout request, then the hanging style request
            return;
        poll.stop();
        seen.command1Enabled = w.Command1->isEnabled();
        seen.command2Enabled = w.Command2->isEnabled();
        if (QApplication::overrideCursor())
            seen.cursor = QApplication::overrideCursor()->shape();
        seen.locks = w.inputLocks;
        seen.requestsBefore = run.sb.requests().size();
        w.Command2->click();
        // The guard must hold in the Decorator itself, not just in the disabled button.
        w.decorator->Command2Click(); // even past the disabled button
        seen.requestsAfter = run.sb.requests().size();
        // Removing the fault lets the held request be answered, so the first run goes on.
        run.sb.removeFault(faultId);
    });
    poll.start();

    w.Command2->click();

    // Two requests so far, the layout write and the hanging style request, and neither extra click
    // added one.
    QCOMPARE(seen.requestsBefore, 2);
    QCOMPARE(seen.requestsAfter, 2);
    QVERIFY(!seen.command1Enabled);
    QVERIFY(!seen.command2Enabled);
    QCOMPARE(seen.cursor, std::optional<Qt::CursorShape>(Qt::BusyCursor));
    QCOMPARE(seen.locks, QList<bool>{true});
    // One run only, and everything back afterwards.
    QCOMPARE(w.progress, kProgress);
    // 10, the length of a clean basic run: the extra clicks started no second run.
    QCOMPARE(run.sb.requests().size(), 10);
    QVERIFY(w.Command1->isEnabled());
    QVERIFY(w.Command2->isEnabled());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(w.inputLocks, (QList<bool>{true, false}));
}

void TestDecorationSandbox::logNamesTheRequestsAndHoldsNoSecret()
{
    QTemporaryDir logs;
    // The log goes to a temporary folder for this test only.
    const testsupport::ScopedLogFolder folder(logs.path());
    toolkit::startLog();
    DecorationRun run;
    DecorationWindow w;
    const int shopId = sandbox::Sandbox::kBasicShopId;
    const QString password = u"basic123"_s;
    const sandbox::Session session = run.logIn(w, u"basic"_s, password);
    QVERIFY(!session.cookie.isEmpty() && !session.token.isEmpty() && !w.shop.Sid.isEmpty());
    run.choose(w, sandbox::Edition::Basic);
    // A failing publication also puts the warning line into the log.
    run.sb.setPublishable(shopId, false);

    w.Command2->click();
    QCOMPARE(w.ZxProgress->text(), u"站点发布失败,请重试!"_s + decoration::kCategoriesLiveNote.toString());
    toolkit::stopLog();

    const QString logPath = logs.filePath(toolkit::logFileName());
    const QString log = QString::fromUtf8(readFile(logPath));
    // Nothing a stranger could log in or sign with: no query, cookie, token, sid, secret or
    // password, and no form body.
    QVERIFY(!log.contains(u'?'));
    for (const QString& secret : {QString::fromLatin1(session.cookie), QString::fromLatin1(session.token),
                                  w.shop.Sid, run.sb.appSecret(), password}) {
        QVERIFY(!secret.isEmpty());
        QVERIFY2(!log.contains(secret), qPrintable(secret));
    }
    QVERIFY(!log.contains(u"_tb_token_"_s));
    QVERIFY(!log.contains(u"cookie2"_s));
    // Every request the peers received, by method, host, path and status.
    const QList<sandbox::LoggedRequest> requests = run.sb.requests();
    QVERIFY(!requests.isEmpty());
    for (const sandbox::LoggedRequest& r : requests) {
        // Each logged request must appear as a line of method, host and port, and the path without
        // query, then status and duration.
        const QString request = QString::fromLatin1(r.method) + u' ' + run.sb.hostAndPort(r.service) +
                                QString::fromLatin1(r.path());
        const QRegularExpression line(u"ordalo\\.net: "_s + QRegularExpression::escape(request) +
                                      u" \\d{3} \\d+ ms\n"_s);
        QVERIFY2(log.contains(line), qPrintable(request));
    }
    // The failed publication was answered with status 200: the failure was read from its answer.
    QVERIFY(log.contains(u"/releaseSite.htm 200 "_s));
    QVERIFY(log.contains(u"W ordalo.decoration: publishing failed"_s));
    // The log file must grant no group or other permission bits.
    constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFileInfo(logPath).permissions() & others, QFile::Permissions());
}

void TestDecorationSandbox::failedStepStopsTheRun_data()
{
    // times is -1 for every row except the last, which hits one request.
    QTest::addColumn<ShopKind>("shopKind");
    QTest::addColumn<Service>("service");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("passed"); // requests of that path that go through before the fault
    QTest::addColumn<QString>("stepName");
    QTest::addColumn<sandbox::Fault::Kind>("kind");
    QTest::addColumn<int>("times"); // requests the fault hits; -1: every one

    struct Row
    {
        const char* name;
        ShopKind shop;
        Service service;
        QByteArray path;
        int passed;
        QString stepName;
    };
    const Service a = Service::ShopAdmin;
    QList<Row> rows;
    for (const ShopKind shop : {ShopKind::Basic, ShopKind::Professional}) {
        // On the professional shop the earlier /layout.htm request, the switch check, goes
        // through, so the widget-id read is its second request of that path.
        const int widgetRead = shop == ShopKind::Professional ? 1 : 0; // after the switch check
        if (shop == ShopKind::Professional)
            rows << Row{"switch check", shop, a, "/layout.htm", 0, u"读取店铺布局"_s};
        rows << Row{"layout", shop, a, "/layout/layoutOpt.htm", 0, u"设置页面布局"_s}
             << Row{"style", shop, a, "/template/templateStyle.htm", 0, u"设置页面样式配色"_s}
             << Row{"widget ids", shop, a, "/layout.htm", widgetRead, u"获取各部件编号"_s}
             << Row{"shop sign", shop, a, "/module/moduleForm.htm", 0, u"装修店招"_s}
             << Row{"custom content", shop, a, "/module/moduleSave.htm", 0, u"装修自定义模板"_s};
        if (shop == ShopKind::Professional)
            rows << Row{"custom content 2", shop, a, "/module/moduleSave.htm", 1, u"装修自定义模板"_s};
        rows << Row{"category list", shop, Service::OpenApi, "/router/rest", 0, u"配置宝贝分类信息"_s}
             << Row{"category save", shop, a, "/category/index.htm", 0, u"配置宝贝分类信息"_s}
             << Row{"publication", shop, a, "/releaseSite.htm", 0, u"站点发布"_s};
    }
    const ShopKind o = ShopKind::Offered;
    rows << Row{"switch check", o, a, "/layout.htm", 0, u"读取店铺布局"_s}
         << Row{"switch", o, a, "/jsonResult.htm", 0, u"模板切换"_s}
         << Row{"switch publication", o, a, "/releaseSite.htm", 0, u"发布新模板站点"_s}
         << Row{"front page", o, Service::Front, "/shop", 0, u"读取店铺首页"_s};

    // Indexed by int(ShopKind), whose order is Basic, Professional, Offered.
    const char* shopNames[] = {"basic", "professional", "switch"};
    for (const Row& r : rows) {
        // Every step meets each of the four fault kinds, on every request of its path.
        for (const sandbox::Fault::Kind kind : {sandbox::Fault::Kind::Status, sandbox::Fault::Kind::Drop,
                                                sandbox::Fault::Kind::Hang, sandbox::Fault::Kind::Expired}) {
            QTest::addRow("%s/%s/%s", shopNames[int(r.shop)], r.name,
                          qPrintable(sandbox::Fault::kindName(kind)))
                << r.shop << r.service << r.path << r.passed << r.stepName << kind << -1;
        }
    }
    // A write the site answers with its refusal ("success":false) has not been made.
    for (const ShopKind shop : {ShopKind::Basic, ShopKind::Professional}) {
        // Refusals are tried only on the writes.
        for (const Row& r : {Row{"layout", shop, a, "/layout/layoutOpt.htm", 0, u"设置页面布局"_s},
                             Row{"style", shop, a, "/template/templateStyle.htm", 0, u"设置页面样式配色"_s},
                             Row{"shop sign", shop, a, "/module/moduleForm.htm", 0, u"装修店招"_s},
                             Row{"custom content", shop, a, "/module/moduleSave.htm", 0, u"装修自定义模板"_s},
                             Row{"category save", shop, a, "/category/index.htm", 0, u"配置宝贝分类信息"_s}})
            QTest::addRow("%s/%s/refuse", shopNames[int(shop)], r.name)
                << r.shop << r.service << r.path << r.passed << r.stepName << sandbox::Fault::Kind::Refuse
                << -1;
    }
    // Only the first of the professional shop's two saves fails: the second, which would go
    // through, is never sent, and the failure stands.
    QTest::newRow("professional/custom content 1 alone/status")
        << ShopKind::Professional << a << QByteArray("/module/moduleSave.htm") << 0 << u"装修自定义模板"_s
        << sandbox::Fault::Kind::Status << 1;
}

void TestDecorationSandbox::failedStepStopsTheRun()
{
    QFETCH(ShopKind, shopKind);
    QFETCH(Service, service);
    QFETCH(QByteArray, path);
    QFETCH(int, passed);
    QFETCH(QString, stepName);
    QFETCH(sandbox::Fault::Kind, kind);
    QFETCH(int, times);

    // A hanging step ends after a short idle time.
    net::Limits limits;
    // 300 ms idle time ends a hanging step quickly instead of after the normal limit.
    limits.idleTimeout = std::chrono::milliseconds(300);
    const testsupport::ScopedNetLimits shortLimits(limits);

    DecorationRun run;
    DecorationWindow w;
    int shopId = sandbox::Sandbox::kBasicShopId;
    if (shopKind == ShopKind::Basic) {
        run.logIn(w, u"basic"_s, u"basic123"_s);
    } else if (shopKind == ShopKind::Professional) {
        shopId = sandbox::Sandbox::kProfessionalSwitchedShopId;
        run.logIn(w, u"switched"_s, u"switched123"_s);
    } else {
        shopId = sandbox::Sandbox::kProfessionalOfferedShopId;
        run.logIn(w, u"pro"_s, u"pro123"_s);
    }
    const sandbox::TemplateSpec t =
        run.choose(w, shopKind == ShopKind::Basic ? sandbox::Edition::Basic : sandbox::Edition::Professional);
    QVERIFY(t.id != 0);
    const sandbox::Shop before = *run.sb.shop(shopId);
    const int uses = run.sb.useCount(t.id);

    // Earlier requests of the same path go through; every later one meets the fault (the
    // client's own second try on a fresh connection included).
    if (passed > 0) {
        sandbox::Fault through;
        through.service = service;
        through.pathPrefix = path;
        through.times = passed;
        run.sb.addFault(through);
    }
    // faultOfKind builds the fault for the row's kind, aimed at the row's service and path prefix.
    sandbox::Fault fault = faultOfKind(kind, service, path);
    fault.times = times;
    run.sb.addFault(fault);
    run.takeRequests();

    w.Command2->click();

    // Nothing after the failed request, and no use report.
    const QList<Sent> clean = cleanRun(shopKind, shopId);
    qsizetype failedAt = -1;
    // Finds the clean-run index of the (passed + 1)-th request of the path. For the professional
    // widget-id row (/layout.htm, passed 1) index 0 is skipped and failedAt is 4. A Front row's
    // "/shop" prefix matches "/shop<id>.htm".
    for (qsizetype i = 0, seen = 0; i < clean.size(); ++i) {
        if (clean[i].service == service && clean[i].path.startsWith(path) && seen++ == passed) {
            failedAt = i;
            break;
        }
    }
    QVERIFY(failedAt >= 0);
    QList<Sent> got;
    for (const Logged& r : run.takeRequests()) {
        if (r.service != Service::Login) // where an expired session is sent
            got.append({r.service, pathOf(r.target).toLatin1()});
    }
    // Everything up to and including the failed request, with repeats merged on both sides.
    QCOMPARE(collapsed(got), collapsed(clean.first(failedAt + 1)));
    QCOMPARE(run.sb.useCount(t.id), uses);

    // Nothing published but what the switch itself publishes before the failed step.
    const int releasesBefore = int(
        std::count(clean.cbegin(), clean.cbegin() + failedAt, Sent{Service::ShopAdmin, "/releaseSite.htm"}));
    const sandbox::Shop after = *run.sb.shop(shopId);
    QCOMPARE(after.releaseCount, before.releaseCount + releasesBefore);

    // The seller reads which step failed, and that the shop was not published.
    QString expected = stepName + u"失败,店铺未发布,请重试!"_s;
    // An expired session asks the seller to log in again. A failed publication has its own text
    // and, since the categories were saved, the note that they are live.
    if (kind == sandbox::Fault::Kind::Expired)
        expected = stepName + u"失败,登录已过期,店铺未发布,请重新登录淘宝帐号!"_s;
    else if (stepName == u"站点发布"_s)
        expected = u"站点发布失败,请重试!"_s;
    if (stepName == u"站点发布"_s) // the categories saved before it are live
        expected += decoration::kCategoriesLiveNote.toString();
    // Failures during a switch, including the professional shop's switch check, show a message box
    // and no progress.
    const bool inSwitch = shopKind == ShopKind::Offered || stepName == u"读取店铺布局"_s;
    if (inSwitch) {
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, expected);
        QCOMPARE(shown[0].icon, MessageBox::Warning);
        QVERIFY(w.progress.isEmpty());
    } else {
        QVERIFY(MessageBox::takeShown().isEmpty());
        QCOMPARE(w.ZxProgress->text(), expected);
        // The step's own progress text was on screen while it was under way.
        QCOMPARE(w.progress.value(w.progress.size() - 2),
                 u"正在"_s + (stepName == u"站点发布"_s ? u"发布站点"_s : stepName));
    }
    QVERIFY(w.Command2->isEnabled());
    QCOMPARE(w.inputLocks, (QList<bool>{true, false}));
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // A switch that stopped half-way is completed by the next click. (A hanging answer is
    // served late once its fault goes, so that case is left out.)
    if (shopKind == ShopKind::Offered && kind != sandbox::Fault::Kind::Hang) {
        run.sb.clearFaults();
        w.Command2->click();
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, u"模板切换完毕,请重新点击装修按钮进行装修!"_s);
        const sandbox::Shop switched = *run.sb.shop(shopId);
        QCOMPARE(switched.switchCount, 1);
        QCOMPARE(w.shop.Sid, QString::number(switched.sid));
        QCOMPARE(w.shop.HeaderWidgetId, QString::number(switched.site.layout.headerWidgetId()));
        QCOMPARE(w.shop.FooterWidgetId, QString::number(switched.site.layout.footerWidgetId()));
        w.progress.clear();
        w.Command2->click();
        QCOMPARE(w.progress, kProgress);
    }
}

void TestDecorationSandbox::progressClearsForANewChoice()
{
    DecorationRun run;
    DecorationWindow w;
    run.logIn(w, u"basic"_s, u"basic123"_s);
    run.choose(w, sandbox::Edition::Basic);
    w.Command2->click();
    QCOMPARE(w.ZxProgress->text(), u"站点发布完成!"_s);
    // The label is cleared because it shows a text the decoration wrote.
    w.decorator->clearProgress();
    QCOMPARE(w.ZxProgress->text(), QString());

    // A text that the decoration did not write (the updater's) stays.
    w.ZxProgress->setText(u"正在下载更新"_s);
    w.decorator->clearProgress();
    QCOMPARE(w.ZxProgress->text(), u"正在下载更新"_s);
}

QTEST_MAIN(TestDecorationSandbox)
#include "test_decoration_sandbox.moc"
