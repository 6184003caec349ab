#pragma once

// The sandbox's many shops, each logged in with a jar of its own, for runs over several shops;
// and the same shops known to a shop list (its users link shops).
#include "backup/store.h"
#include "catalogue/templateservice.h"
#include "net/transfer.h"
#include "sandbox/sandbox.h"
#include "shops/batchrun.h"
#include "shops/shoplogins.h"
#include "support/sandboxsession.h"

#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace testsupport {

// The custom contents of a site, in page order.
inline QStringList contentsOf(const sandbox::Site& site)
{
    QStringList out;
    for (const sandbox::Module* m : site.layout.modules())
        if (m->pid == sandbox::pid::CustomContent)
            out << m->content;
    return out;
}

// A shop of the run as the sandbox and its login know it.
struct SandboxShop
{
    int shopId = 0;
    QString nick;
    QByteArray cookie;
    QByteArray token;
    QSet<QByteArray> sids; // the first, and the one after a switch
};

// The sandbox with `count` accounts of manyShops, each logged in with a jar of its own, and a
// backups folder of the run's own.
class ManyShops : public SandboxRun
{
public:
    explicit ManyShops(int count)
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
            const ShopLogin shopLogin = testsupport::shopLogin(sb, *session, sb.account(login)->shopId);
            jobs.append({shopLogin.shopSession(), sessionCookies(sb, *session), {}});
            known.append({shopLogin.shopId,
                          shopLogin.nick,
                          session->cookie,
                          session->token,
                          {shopLogin.context.Sid.toLatin1()}});
        }
    }

    // The first theme's template of that edition, its detail as the template service gives it.
    shops::BatchTemplate templateOf(sandbox::Edition edition)
    {
        for (const sandbox::TemplateSpec& t : sb.templates())
            if (t.edition == edition)
                return {t.id, FetchTemplateDetail(t.id).detail, t.name};
        qFatal("sandbox: no template");
    }
    QList<shops::BatchTemplate> bothEditions()
    {
        return {templateOf(sandbox::Edition::Basic), templateOf(sandbox::Edition::Professional)};
    }

    // Runs the shops to their end; a run that keeps a report keeps it in the run's folder, and
    // the shops' locks are taken there.
    template <typename Run> void runToEnd(Run& run)
    {
        if constexpr (requires { run.setReportsFolder(QString()); })
            run.setReportsFolder(dir.path() + QStringLiteral("/reports"));
        run.setDataFolder(dir.path()); // the shops' locks
        QSignalSpy finished(&run, &shops::ShopsRun::finished);
        QVERIFY(run.start());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120'000);
    }

    sandbox::Shop shop(int index) const { return *sb.shop(known.at(index).shopId); }

    // The shop's front page as the marketplace serves it, byte for byte.
    QByteArray frontPage(int index) const
    {
        net::Request r;
        r.url = sb.shopAddress(known.at(index).shopId).toLatin1();
        r.useCookieJar = false;
        return net::perform(r).body;
    }

    // The login of shop `index` counts as expired at the store and the shop's site.
    void expire(int index)
    {
        for (const sandbox::Service service : {sandbox::Service::Store, sandbox::Service::ShopAdmin}) {
            sandbox::Fault fault;
            fault.service = service;
            fault.kind = sandbox::Fault::Kind::Expired;
            fault.shopId = known.at(index).shopId;
            sb.addFault(fault);
        }
    }

    // The requests to `service` whose session cookie is the shop's.
    QList<sandbox::LoggedRequest> requestsOf(int index,
                                             sandbox::Service service = sandbox::Service::ShopAdmin) const
    {
        QList<sandbox::LoggedRequest> out;
        for (const sandbox::LoggedRequest& r : sb.requests(service))
            if (r.header("Cookie").contains(known.at(index).cookie))
                out.append(r);
        return out;
    }

    QTemporaryDir dir;
    backup::Store store{dir.path() + QStringLiteral("/backups")};
    QList<shops::ShopJob> jobs;
    QList<SandboxShop> known;
};

// The same shops in a shop list of the run's own folder, each with its login kept there.
class ListedShops : public ManyShops
{
public:
    explicit ListedShops(int count) : ManyShops(count)
    {
        for (const shops::ShopJob& job : std::as_const(jobs)) {
            const std::optional<shopbook::KnownShop> added = book.add();
            if (!added)
                qFatal("no shop folder");
            shopbook::KnownShop shop = *added;
            shop.nick = job.session.nick;
            shop.shopId = job.session.shopId;
            shop.shopUrl = job.session.shopUrl;
            shop.edition = job.session.edition;
            book.update(shop);
            logins.keep(shop.folder, job.cookies);
            folders << shop.folder;
        }
        book.save();
    }

    shopbook::ShopBook book{dir.path()};
    shops::ShopLogins logins{book};
    QStringList folders; // of each shop, in the order of `known`
};

} // namespace testsupport
