// Writes the seed corpora of the fuzz targets from a sandbox's real-looking answers:
//   ordalo-fuzz-seeds <corpus folder>
// Each answer is taken as the bytes on the wire, as the program would read them.
#include "signingkey.h"

#include "backup/backupfile.h"
#include "download/updateverify.h"
#include "login/loginhelperprotocol.h"
#include "net/codepage.h"
#include "net/textutil.h"
#include "net/transfer.h"
#include "sandbox/sandbox.h"
#include "site/pages.h"
#include "site/requests.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <cstdio>

using namespace Qt::StringLiterals;
using sandbox::Service;

namespace {

// Set from the one argument before any write; each seed goes to <root>/<target>/<name>.
QString g_root;

// Creates the target folder as needed and replaces any file of the same name; a failed open or a
// short write stops the run with qFatal.
void write(const QString& target, const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(g_root + u'/' + target);
    QFile file(g_root + u'/' + target + u'/' + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    std::printf("%s/%s: %lld bytes\n", qPrintable(target), qPrintable(name),
                static_cast<long long>(bytes.size()));
}

// Fetches without the cookie jar, so only the given cookie, if any, goes with the request; an
// incomplete transfer or an empty body stops the run, so every seed taken from it holds a
// non-empty body.
QByteArray fetch(const QString& address, const QByteArray& cookie = {})
{
    net::Request r;
    r.url = address.toUtf8();
    r.useCookieJar = false;
    if (!cookie.isEmpty())
        r.headerLines.append("Cookie: " + cookie);
    const net::Response answer = net::perform(r);
    if (!answer.completed || answer.body.isEmpty())
        qFatal("no answer from %s: %s", qPrintable(address), qPrintable(answer.errorText));
    return answer.body;
}

// Puts a NUL between fields, the inverse of fuzz::fields: joined({a, b}) gives a, NUL, b, which
// fields(…, 2) cuts back into a and b as long as a holds no NUL.
QByteArray joined(std::initializer_list<QByteArray> fields)
{
    QByteArray out;
    bool first = true;
    for (const QByteArray& f : fields) {
        if (!first)
            out += '\0';
        first = false;
        out += f;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Exactly one argument, the corpus folder; anything else exits with code 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: ordalo-fuzz-seeds <corpus folder>\n");
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);

    // Every address below is asked of the running sandbox through baseUrl or hostAndPort rather
    // than written out.
    sandbox::Sandbox sb;
    if (!sb.start(sandbox::Options::anyPorts()))
        qFatal("sandbox: %s", qPrintable(sb.errorText()));
    const QString api = sb.baseUrl(Service::TemplateApi);

    // Template service.
    const QByteArray recommended = fetch(api + u"/Api/User/GovermentTemplate.aspx"_s);
    const QByteArray list = fetch(api + u"/api/User/TemplateList.aspx?templateclass=1"_s);
    const QByteArray basicDetail = fetch(api + u"/api/User/Templatedetail.aspx?templateid=101"_s);
    const QByteArray proDetail = fetch(api + u"/api/User/Templatedetail.aspx?templateid=211"_s);
    const QByteArray custom = fetch(api + u"/Api/User/DefineTemplatePage.aspx"_s);
    // All five answers go into the one recordlist corpus, because fuzzRecordList runs every reader
    // over each input.
    write(u"recordlist"_s, u"recommended"_s, recommended);
    write(u"recordlist"_s, u"list"_s, list);
    write(u"recordlist"_s, u"detail-basic"_s, basicDetail);
    write(u"recordlist"_s, u"detail-professional"_s, proDetail);
    write(u"recordlist"_s, u"custom"_s, custom);

    // Update feed with a signed entry, and the signature check's inputs.
    sb.offerUpdate(QString::fromLatin1(fuzz::kSignedVersion), fuzz::signedFile());
    // Fetched while the update is offered, so this feed holds the signed entry and its signature,
    // which is read back out below; after withdrawUpdate the same address gives the feed without
    // one.
    const QByteArray feed = fetch(sb.baseUrl(Service::UpdateFeed) + u"/api/sys/subsys.asp"_s);
    write(u"feed"_s, u"feed-with-update"_s, feed);
    sb.withdrawUpdate();
    write(u"feed"_s, u"feed-without-update"_s,
          fetch(sb.baseUrl(Service::UpdateFeed) + u"/api/sys/subsys.asp"_s));

    // Signs updateSignedMessage of the offered version and file with the fixed key, then writes it
    // as Base64.
    const QByteArray fixedSignature =
        fuzz::signWithFixedKey(
            updateSignedMessage(QString::fromLatin1(fuzz::kSignedVersion), fuzz::signedFile()))
            .toBase64();
    // The two signature seeds differ in their first field: "\1" here, while the "\0" literal of
    // the sandbox seed becomes an empty field as a C string. The fifth field is empty here and
    // holds the sandbox's public key there.
    write(u"signature"_s, u"fixed-key-valid"_s,
          joined({"\1", "200 OK", fuzz::kSignedVersion, fixedSignature, "", fuzz::signedFile()}));
    // Taken from the feed that was fetched while the update was offered.
    const QString feedSignature = elementValue(QString::fromLatin1(feed), u"signature"_s);
    write(u"signature"_s, u"sandbox-key-valid"_s,
          joined({"\0", "200 OK", fuzz::kSignedVersion, feedSignature.toLatin1(),
                  sb.updatePublicKey().toLatin1(), fuzz::signedFile()}));

    // The login capture: the shop view page of a basic and a professional shop.
    const auto basic = sb.logIn(u"basic"_s, u"basic123"_s);
    // Both accounts must log in; without them no shop page, layout or backup seed could be made.
    const auto pro = sb.logIn(u"pro"_s, u"pro123"_s);
    if (!basic || !pro)
        qFatal("sandbox accounts missing");
    // A Cookie header value in name=value form, sent with each fetch for that shop.
    const QByteArray basicCookie = basic->cookieName + '=' + basic->cookie;
    const QByteArray proCookie = pro->cookieName + '=' + pro->cookie;
    const QString store = sb.baseUrl(Service::Store);
    const QByteArray basicPage = fetch(store + u"/shop/view_shop.htm"_s, basicCookie);
    const QByteArray proPage = fetch(store + u"/shop/view_shop.htm"_s, proCookie);
    // The token comes first and the page second, NUL-separated as fuzz::fields reads them.
    write(u"shoppage"_s, u"basic"_s, joined({basic->token, basicPage}));
    write(u"shoppage"_s, u"professional"_s, joined({pro->token, proPage}));

    // The decoration's answers: layout pages, the category list of the open API.
    const toolkit::Endpoint admin{u"http"_s, sb.hostAndPort(Service::ShopAdmin)};
    QByteArray basicLayout;
    // Each layout page goes into both the categories and the sitepages corpora; the basic one is
    // also kept for the backup below.
    for (const auto& [name, id, cookie] :
         {std::tuple{u"layout-basic"_s, sandbox::Sandbox::kBasicShopId, basicCookie},
          std::tuple{u"layout-professional"_s, sandbox::Sandbox::kProfessionalOfferedShopId, proCookie}}) {
        const sandbox::Shop shop = *sb.shop(id);
        // Only the first and third fields are filled, with the sid and the page id; the rest stay
        // empty.
        const ShopContext context{QString::number(shop.sid), {}, QString::number(shop.pageId), {}, {}};
        const QByteArray page = fetch(site::LayoutPageUrl(admin, context), cookie);
        write(u"categories"_s, name, page);
        write(u"sitepages"_s, name, page);
        if (id == sandbox::Sandbox::kBasicShopId)
            basicLayout = page;
    }
    const QString nick = sb.shop(sandbox::Sandbox::kBasicShopId)->nick;
    // The open API request is signed over the app key, secret, nick and the current timestamp, so
    // its address changes from run to run.
    const QString timestamp = site::openApiTimestamp(QDateTime::currentDateTime());
    const QString signature =
        site::openApiSignature(site::signingText(sb.appKey(), sb.appSecret(), nick, timestamp));
    const QByteArray cats = fetch(site::openApiUrl({u"http"_s, sb.hostAndPort(Service::OpenApi)}, sb.appKey(),
                                                   nick, timestamp, signature));
    // The category answer goes into both corpora that read it.
    write(u"categories"_s, u"sellercats"_s, cats);
    write(u"sitepages"_s, u"sellercats"_s, cats);

    // A backup of the basic shop as the store writes it, from the same pages; whole, and its
    // content alone (the target puts its digest to it).
    const sandbox::Shop basicShop = *sb.shop(sandbox::Sandbox::kBasicShopId);
    const ShopContext basicContext{
        QString::number(basicShop.sid), {}, QString::number(basicShop.pageId), {}, {}};
    // Built field by field from the same sandbox pages; the taken time is a fixed value rather
    // than the clock.
    backup::Backup taken;
    taken.shopId = QString::number(sandbox::Sandbox::kBasicShopId);
    taken.nick = nick;
    taken.edition = Edition::Basic;
    taken.takenAt = QDateTime(QDate(2026, 12, 13), QTime(14, 28, 48, 123), Qt::UTC);
    taken.templateId = 101;
    taken.reason = u"decoration"_s;
    // A layout page that does not read gives an empty layout, and then no module forms are fetched
    // below.
    taken.layout = site::readLayoutPage(gbkDecode(basicLayout)).value_or(site::PageLayout{});
    const QByteArray style = fetch(site::styleFormUrl(admin, basicContext), basicCookie);
    write(u"sitepages"_s, u"style-form"_s, style);
    const site::FormFields colours = site::readFormFields(gbkDecode(style));
    // A field missing from the form becomes an empty string rather than stopping the run.
    taken.colours = backup::Colours{site::fieldValue(colours, u"hdbgcolor"_s).value_or(QString()),
                                    site::fieldValue(colours, u"bdbgcolor"_s).value_or(QString()),
                                    site::fieldValue(colours, u"skinvalue"_s).value_or(QString())};
    for (const site::LayoutModule& m : taken.layout.modules()) {
        // Forms are fetched only for shop sign and custom content modules; every other module is
        // skipped.
        if (m.pid != site::kShopSignPid && m.pid != site::kCustomContentPid)
            continue;
        // A form address starting with '/' is relative, so the admin base is put before it; any
        // other address is used as given.
        const QByteArray form =
            fetch(m.formAddress.startsWith(u'/') ? admin.base() + m.formAddress : m.formAddress, basicCookie);
        const site::FormFields fields = site::readFormFields(gbkDecode(form));
        // With more than one sign module, the later one replaces the sign and overwrites its seed.
        // Each custom content module appends its own entry, while its form seed is overwritten.
        if (m.pid == site::kShopSignPid) {
            write(u"sitepages"_s, u"shop-sign-form"_s, form);
            taken.sign =
                backup::ShopSign{m.widgetId, site::fieldValue(fields, u"picture"_s).value_or(QString()),
                                 site::fieldValue(fields, u"contentHight"_s).value_or(QString()),
                                 site::fieldValue(fields, u"navHight"_s).value_or(QString())};
        } else {
            write(u"sitepages"_s, u"custom-content-form"_s, form);
            taken.customContents.append(
                {m.widgetId, site::fieldValue(fields, u"content"_s).value_or(QString())});
        }
    }
    // Categories are read from the UTF-8 decode of the open API answer, not from a GBK one.
    taken.categories = site::readCategories(QString::fromUtf8(cats));
    const QByteArray file = backup::toFileBytes(taken);
    // A leading NUL makes fuzzBackupFile take the rest as a whole file. The content seed starts
    // with 1, so the target puts the bare backup object in a file with its digest again.
    write(u"backupfile"_s, u"whole-file"_s, '\0' + file);
    write(u"backupfile"_s, u"content"_s,
          '\1' + QJsonDocument(QJsonDocument::fromJson(file).object().value(u"backup"_s).toObject())
                     .toJson(QJsonDocument::Compact));
    // The incomplete seed names two parts as missing and drops the categories and the sign, so a
    // backup lacking parts is in the corpus.
    taken.missing = {backup::part::kCategories.toString(), backup::part::customContent(u"7"_s)};
    taken.categories.reset();
    taken.sign.reset();
    write(u"backupfile"_s, u"incomplete"_s, '\0' + backup::toFileBytes(taken));

    // The login helper's lines as the program reads them, the basic shop's page and cookie in them.
    using loginhelper::encode;
    using loginhelper::message;
    // parseCookies may yield no cookie, and then the cookie line stays empty.
    const QList<QNetworkCookie> login = QNetworkCookie::parseCookies(basic->cookieName + '=' + basic->cookie +
                                                                     "; domain=.127.0.0.1; path=/; HttpOnly");
    const QString cookieLine = login.isEmpty() ? QString() : loginhelper::cookieText(login.first());
    // One encoded message per line, in the order hello, shown, cookie, loaded, page, alive;
    // fuzzHelperMessage splits at newlines and decodes each line on its own.
    write(u"helpermessage"_s, u"login"_s,
          encode(message(u"hello"_s, {{u"version"_s, loginhelper::kProtocolVersion}})) +
              encode(message(u"shown"_s)) +
              encode(message(u"cookie"_s, {{u"set"_s, true}, {u"cookie"_s, cookieLine}})) +
              encode(message(u"loaded"_s, {{u"address"_s, store + u"/shop/view_shop.htm"_s}})) +
              encode(message(u"page"_s, {{u"address"_s, store + u"/shop/view_shop.htm"_s},
                                         {u"text"_s, gbkDecode(basicPage)},
                                         {u"token"_s, QString::fromLatin1(basic->token)}})) +
              encode(message(u"alive"_s)));
    // A page message whose token is a JSON null, followed by a cookie message with set false.
    write(u"helpermessage"_s, u"no-token"_s,
          encode(message(u"page"_s, {{u"address"_s, store + u"/shop/view_shop.htm"_s},
                                     {u"text"_s, u"<html></html>"_s},
                                     {u"token"_s, QJsonValue::Null}})) +
              encode(message(u"cookie"_s, {{u"set"_s, false}, {u"cookie"_s, cookieLine}})));
    // Literal JSON answers for the template switch and the publication readers of fuzzCategories.
    write(u"categories"_s, u"switch-answer"_s, R"({"success":true,"url":"/design.htm?sid=123456789","x":1})");
    write(u"categories"_s, u"release-answer"_s, R"({"state":"1","message":""})");

    // Block-wise decoding of the GBK answers: block sizes 1, 7 and 200 cycled.
    write(u"gbkstream"_s, u"shop-page"_s, QByteArray("\2\0\6\xc7", 4) + basicPage);
    // fuzzGbkStream reads the bytes put before each body as the count of block sizes and the sizes
    // themselves; they are not part of the body it decodes.
    write(u"gbkstream"_s, u"detail"_s, QByteArray("\0\0", 2) + proDetail);
    write(u"gbkstream"_s, u"list"_s, QByteArray("\1\1\2", 3) + list);

    // Markers and texts that the program reads with TextBetween.
    write(u"textbetween"_s, u"sid"_s, joined({"siteInstanceId=", ";", "", basicPage.left(4096)}));
    // Four NUL-separated fields each with the text last; the third field is left empty in the sid,
    // item and empty-end seeds, and the sid seed keeps only the first 4096 bytes of the page.
    write(u"textbetween"_s, u"cid"_s, joined({"<cid>", "</cid>", "<seller_cat>", cats}));
    write(u"textbetween"_s, u"item"_s, joined({"<item>", "</item>", "", list}));
    // The end marker is the empty field here.
    write(u"textbetween"_s, u"empty-end"_s, joined({"a", "", "", "banana"}));

    // Percent-encoded texts: the nick as the page carries it, and broken sequences.
    const QString nickEncoded = TextBetween(QString::fromLatin1(basicPage), u"user_nick\": \""_s, u"\","_s);
    // A leading NUL selects the UTF-8 reading in fuzzPercentDecode, as it does for the broken seed
    // below.
    write(u"percentdecode"_s, u"nick"_s, '\0' + nickEncoded.toLatin1());
    write(u"percentdecode"_s, u"broken"_s, "\0a+b%E5%B0%8F%E9%B1%BC%2"_ba);
    // A leading 1 selects the raw UTF-16 reading; the eight bytes after it give four code units.
    write(u"percentdecode"_s, u"utf16"_s, QByteArray("\1\x0f\x5c\x00\xd8\x41\x00\x25\x00", 9));

    // Reached only on success; every failure above has already ended the run through qFatal.
    sb.stop();
    return 0;
}
