#include "backup/reader.h"

#include "decoration/requests.h"
#include "net/codepage.h"
#include "net/cookiejar.h"
#include "net/http.h"
#include "net/transfer.h"
#include "toolkit/clock.h"
#include "toolkit/log.h"
#include "toolkit/settings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <thread>

using namespace Qt::StringLiterals;

namespace backup {

QList<ReadAnswer> getTogether(const QStringList& addresses, const QList<bool>& utf8,
                              const std::atomic_bool* cancel)
{
    QList<ReadAnswer> answers(addresses.size());
    QList<net::Request> requests;
    for (const QString& address : addresses) {
        net::Request r;
        r.url = gbkEncode(address.trimmed());
        // The jar belongs to this thread: its cookies are looked up here and sent as a header.
        const QByteArray cookies = CookieJar::instance().cookieHeaderFor(QUrl(address.trimmed()));
        if (!cookies.isEmpty())
            r.headerLines << "Cookie: " + cookies;
        r.useCookieJar = false;
        requests.append(r);
    }

    QEventLoop loop;
    QObject waker; // queued calls to it are dropped once this function has returned
    std::atomic_int left = static_cast<int>(requests.size());
    std::vector<std::thread> threads;
    QList<net::Response> responses(requests.size());
    for (qsizetype i = 0; i < requests.size(); ++i)
        threads.emplace_back([&, i] {
            responses[i] = net::perform(requests.at(i), {}, cancel);
            if (--left == 0)
                QMetaObject::invokeMethod(
                    &waker, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
    if (!threads.empty())
        loop.exec();
    for (std::thread& t : threads)
        t.join();

    for (qsizetype i = 0; i < responses.size(); ++i) {
        const net::Response& r = responses.at(i);
        ReadAnswer& a = answers[i];
        a.outcome.cancel = cancel;
        tell(&a.outcome, r);
        a.text = utf8.value(i) ? QString::fromUtf8(r.body) : gbkDecode(r.body);
    }
    return answers;
}

QString shopIdFrom(const QString& shopUrl)
{
    static const QRegularExpression id(u"shop(\\d+)"_s);
    return id.match(shopUrl).captured(1);
}

namespace {

QString addressOf(const QString& link, const QString& host)
{
    if (link.startsWith("http://"_L1) || link.startsWith("https://"_L1))
        return link;
    return httpBase(host) + (link.startsWith(u'/') ? QString() : u"/"_s) + link;
}

} // namespace

ReadResult readShop(const ShopContext& shop, const ShopIdentity& who, const std::atomic_bool* cancel)
{
    const toolkit::Settings& settings = toolkit::settings();
    const QString host = settings.shopAdminBase();
    ReadResult result;

    HttpOutcome outcome;
    outcome.cancel = cancel;
    const QString layoutPage = HttpGetText(decoration::LayoutPageUrl(host, shop), QString(), &outcome);
    result.failure = decoration::judge(outcome, settings.loginHost);
    if (result.failure != decoration::StepFailure::None) {
        qCWarning(lcBackup) << "no backup: the layout page could not be read";
        return result;
    }
    const std::optional<PageLayout> layout = readLayoutPage(layoutPage);
    if (!layout) {
        qCWarning(lcBackup) << "no backup: the layout page lists no modules";
        result.failure = decoration::StepFailure::NoAnswer;
        return result;
    }

    Backup b;
    b.shopId = shopIdFrom(who.shopUrl);
    b.nick = who.nick;
    b.edition = who.edition;
    b.shopUrl = who.shopUrl;
    b.takenAt = toolkit::currentDateTime().toUTC();
    b.oldTemplateSystem = decoration::offersTemplateSwitch(layoutPage);
    b.layout = *layout;

    // What to read besides the layout: the style form, the shop sign's and each custom
    // content's edit form, and the category list.
    QStringList addresses{styleFormUrl(host, shop)};
    QList<bool> utf8{false};
    std::optional<LayoutModule> sign;
    QList<LayoutModule> customs;
    for (const LayoutModule& m : layout->modules()) {
        if (m.pid == kShopSignPid && !sign)
            sign = m;
        else if (m.pid == kCustomContentPid)
            customs.append(m);
    }
    if (sign) {
        addresses << addressOf(sign->formAddress, host);
        utf8 << false;
    }
    for (const LayoutModule& m : customs) {
        addresses << addressOf(m.formAddress, host);
        utf8 << false;
    }
    const QString timestamp = decoration::openApiTimestamp(toolkit::currentDateTime());
    const QString signature = decoration::openApiSignature(
        decoration::signingText(settings.appKey, settings.appSecret, who.nick, timestamp));
    addresses << decoration::openApiUrl(settings.openApiBase(), settings.appKey, who.nick, timestamp,
                                        signature);
    utf8 << true; // the open API answers XML in UTF-8

    const QList<ReadAnswer> answers = getTogether(addresses, utf8, cancel);
    qsizetype next = 0;
    const auto take = [&](std::optional<FormFields>* fields, QString* text) {
        const ReadAnswer& a = answers.at(next++);
        const decoration::StepFailure f = decoration::judge(a.outcome, settings.loginHost);
        if (f == decoration::StepFailure::LoginExpired || f == decoration::StepFailure::Cancelled)
            result.failure = f;
        if (f != decoration::StepFailure::None)
            return false;
        if (fields)
            *fields = readFormFields(a.text);
        if (text)
            *text = a.text;
        return true;
    };

    std::optional<FormFields> fields;
    if (take(&fields, nullptr)) {
        const auto header = fieldValue(*fields, u"hdbgcolor"_s);
        const auto body = fieldValue(*fields, u"bdbgcolor"_s);
        const auto skin = fieldValue(*fields, u"skinvalue"_s);
        if (header && body && skin)
            b.colours = Colours{*header, *body, *skin};
    }
    if (!b.colours)
        b.missing << QString(part::kColours);

    if (sign) {
        if (take(&fields, nullptr)) {
            const auto picture = fieldValue(*fields, u"picture"_s);
            const auto height = fieldValue(*fields, u"contentHight"_s);
            const auto nav = fieldValue(*fields, u"navHight"_s);
            if (picture && height && nav)
                b.sign = ShopSign{sign->widgetId, *picture, *height, *nav};
        }
    }
    if (!b.sign)
        b.missing << QString(part::kShopSign);

    for (const LayoutModule& m : customs) {
        std::optional<QString> content;
        if (take(&fields, nullptr))
            content = fieldValue(*fields, u"content"_s);
        if (content)
            b.customContents.append({m.widgetId, *content});
        else
            b.missing << part::customContent(m.widgetId);
    }

    QString apiAnswer;
    if (take(nullptr, &apiAnswer))
        b.categories = readCategories(apiAnswer);
    if (!b.categories)
        b.missing << QString(part::kCategories);

    if (result.failure != decoration::StepFailure::None) {
        qCWarning(lcBackup) << "no backup: the site sent the login page or the run was given up";
        return result;
    }
    if (!b.complete())
        qCWarning(lcBackup).noquote() << "backup incomplete, missing:" << b.missing.join(u", "_s);
    result.backup = b;
    return result;
}

} // namespace backup
