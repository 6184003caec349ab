/*
 * Reads the shop's current decoration into a Backup without writing anything. The layout page is
 * fetched first; if that request fails the result carries the failure and no backup. Otherwise the
 * page's modules decide which edit forms to read. Those forms, the style form and the category
 * list then go out in one batch. Their answers are consumed in the same order the reads were
 * queued. A part whose answer fails or lacks a field is named in `missing`, while an expired login
 * or a cancel on any read drops the whole backup.
 */
#include "backup/reader.h"

#include "site/gate.h"
#include "site/pages.h"
#include "site/requests.h"
#include "toolkit/clock.h"
#include "toolkit/log.h"
#include "toolkit/settings.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace backup {

using namespace site;

QString shopIdFrom(const QString& shopUrl)
{
    static const QRegularExpression id(u"shop(\\d+)"_s);
    return id.match(shopUrl).captured(1);
}

QString shopIdOf(const ShopSession& shop)
{
    // An id the session already holds takes precedence over one parsed from the address.
    return shop.shopId.isEmpty() ? shopIdFrom(shop.shopUrl) : shop.shopId;
}

ShopRead readShop(const ShopSession& shop, const std::atomic_bool* cancel)
{
    const toolkit::Endpoint admin = toolkit::settings().shopAdmin();
    ShopRead result;

    site::Gate gate(shop, cancel);
    const QString layoutPage = gate.get(site::Step::SwitchCheck, site::LayoutPageUrl(admin, shop));
    // Only this first request's failure ends the read outright; later failures mostly just make a
    // part missing.
    result.failure = gate.failure();
    if (result.failure != site::StepFailure::None) {
        qCWarning(lcBackup) << "no backup: the layout page could not be read";
        return result;
    }
    // A page that arrived but does not read whole (cut short, or not the layout page) gives no
    // layout and no module links; the colours and the categories need neither and are still kept.
    const std::optional<PageLayout> layout = readLayoutPage(layoutPage);
    if (!layout)
        qCWarning(lcBackup) << "the layout page does not read whole: no layout, sign or custom content";

    Backup b;
    b.shopId = shopIdOf(shop);
    b.nick = shop.nick;
    b.edition = shop.edition;
    b.shopUrl = shop.shopUrl;
    b.takenAt = toolkit::currentDateTime().toUTC();
    b.oldTemplateSystem = site::offersTemplateSwitch(layoutPage);
    // With no layout there are no module ids, so custom content is named missing once, with an
    // empty widget id.
    if (layout)
        b.layout = *layout;
    else
        b.missing << QString(part::kLayout) << part::customContent(QString());

    // What to read besides the layout: the style form, the shop sign's and each custom
    // content's edit form, and the category list.
    QList<site::Read> reads{{styleFormUrl(admin, shop)}};
    std::optional<LayoutModule> sign;
    QList<LayoutModule> customs;
    const QList<LayoutModule> modules = layout ? layout->modules() : QList<LayoutModule>();
    for (const LayoutModule& m : modules) {
        // Only the first shop-sign module is kept; every custom-content module is collected.
        if (m.pid == kShopSignPid && !sign)
            sign = m;
        else if (m.pid == kCustomContentPid)
            customs.append(m);
    }
    // A module the page gives no link for cannot be read.
    if (sign && sign->formAddress.isEmpty())
        sign.reset();
    // Custom modules without a form link are named missing here. A linkless sign is only reset
    // above and gets named missing later because `b.sign` stays empty.
    customs.removeIf([&b](const LayoutModule& m) {
        if (!m.formAddress.isEmpty())
            return false;
        b.missing << part::customContent(m.widgetId);
        return true;
    });
    if (sign)
        reads.append({gate.adminAddress(sign->formAddress)});
    for (const LayoutModule& m : customs)
        reads.append({gate.adminAddress(m.formAddress)});
    reads.append({gate.categoryListAddress(), true}); // the open API answers XML in UTF-8

    const QList<site::Reply> answers = gate.readTogether(reads);
    // `take` consumes answers strictly in queue order: style, then the sign if queued, then each
    // custom, then categories. Each branch below must call it exactly when its read was appended,
    // or every later part would read the wrong answer.
    qsizetype next = 0;
    const auto take = [&](std::optional<FormFields>* fields, QString* text) {
        const site::Reply& a = answers.at(next++);
        const site::StepFailure f = a.failure;
        // Only login expiry and cancellation spoil the whole result; any other failure just leaves
        // that part missing.
        if (f == site::StepFailure::LoginExpired || f == site::StepFailure::Cancelled)
            result.failure = f;
        if (f != site::StepFailure::None)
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
        // All three colour fields are needed; one absent leaves `colours` empty and missing.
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
        // One answer is consumed per custom module even when it failed, which keeps the order
        // aligned.
        if (take(&fields, nullptr))
            content = fieldValue(*fields, u"content"_s);
        if (content)
            b.customContents.append({m.widgetId, *content});
        else
            b.missing << part::customContent(m.widgetId);
    }

    QString apiAnswer;
    if (take(nullptr, &apiAnswer)) {
        // An application over the open API's call limit waits and reads the list again.
        if (site::callLimitedFor(apiAnswer)) {
            apiAnswer = gate.categoryListAfter(site::Step::Categories, apiAnswer);
            if (gate.failure() == site::StepFailure::LoginExpired ||
                gate.failure() == site::StepFailure::Cancelled)
                result.failure = gate.failure();
        }
        b.categories = readCategories(apiAnswer);
    }
    if (!b.categories)
        b.missing << QString(part::kCategories);

    // Parts already read are discarded: a login page or cancel on any answer means no backup.
    if (result.failure != site::StepFailure::None) {
        qCWarning(lcBackup) << "no backup: the site sent the login page or the run was given up";
        return result;
    }
    // An incomplete backup is still returned, with its gaps listed in `missing`.
    if (!b.complete())
        qCWarning(lcBackup).noquote() << "backup incomplete, missing:" << b.missing.join(u", "_s);
    result.backup = b;
    return result;
}

} // namespace backup
