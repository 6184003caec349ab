#pragma once

// The sandbox playing several shops, each logged in, and a shop list that knows them all, in a
// data folder of its own; for tests and pictures of the shop list (its users link shops).
#include "backup/store.h"
#include "catalogue/templateservice.h"
#include "sandbox/sandbox.h"
#include "shops/batchrun.h"
#include "shops/shoplogins.h"
#include "support/sandboxsession.h"

#include <QTemporaryDir>

namespace testsupport {

// The sandbox with `count` shops, each logged in, and a shop list that knows them all, in
// a data folder of the test's own.
class ListedShops : public SandboxRun
{
public:
    explicit ListedShops(int count)
    {
        sandbox::Options options = sandbox::Options::anyPorts();
        options.manyShops = count;
        if (!start(options))
            qFatal("sandbox: %s", qPrintable(sb.errorText()));
        for (int i = 1; i <= count; ++i) {
            const QString login = sandbox::Sandbox::manyShopsLogin(i);
            const std::optional<sandbox::Session> session =
                sb.logIn(login, sandbox::Sandbox::manyShopsPassword(i));
            if (!session)
                qFatal("sandbox: no login for %s", qPrintable(login));
            const std::optional<shopbook::KnownShop> added = book.add();
            if (!added)
                qFatal("no shop folder");
            shopbook::KnownShop shop = *added;
            const ShopLogin shopLogin = testsupport::shopLogin(sb, *session, sb.account(login)->shopId);
            shop.nick = shopLogin.nick;
            shop.shopId = QString::number(shopLogin.shopId);
            shop.shopUrl = shopLogin.shopUrl;
            shop.edition = shopLogin.edition;
            book.update(shop);
            logins.keep(shop.folder, sessionCookies(sb, *session));
            folders << shop.folder;
            sessions << *session;
            shopIds << sb.account(login)->shopId;
        }
        book.save();
    }

    // The first template of that edition, its detail as the template service gives it.
    shops::BatchTemplate templateOf(sandbox::Edition edition)
    {
        for (const sandbox::TemplateSpec& t : sb.templates())
            if (t.edition == edition)
                return {t.id, FetchTemplateDetail(t.id).detail, t.name};
        qFatal("sandbox: no template");
    }

    // The login of shop `index` counts as expired at the store and the shop's site.
    void expire(int index)
    {
        for (const sandbox::Service service : {sandbox::Service::Store, sandbox::Service::ShopAdmin}) {
            sandbox::Fault fault;
            fault.service = service;
            fault.kind = sandbox::Fault::Kind::Expired;
            fault.shopId = shopIds.at(index);
            sb.addFault(fault);
        }
    }

    // The requests that carry shop `index`'s session cookie.
    QList<sandbox::LoggedRequest> requestsOf(int index, sandbox::Service service) const
    {
        QList<sandbox::LoggedRequest> out;
        for (const sandbox::LoggedRequest& r : sb.requests(service))
            if (r.header("Cookie").contains("cookie2=" + sessions.at(index).cookie))
                out.append(r);
        return out;
    }

    QTemporaryDir dir;
    shopbook::ShopBook book{dir.path()};
    shops::ShopLogins logins{book};
    backup::Store store{dir.path() + QStringLiteral("/backups")};
    QStringList folders;
    QList<sandbox::Session> sessions;
    QList<int> shopIds;
};

} // namespace testsupport
