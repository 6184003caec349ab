// Several shops decorated in one run (shops::BatchRun), timed and weighed, against an
// ordalo-sandbox in a process of its own, so that this process's CPU time and memory are the
// run's alone and not the peers'. Each shop logs in through the sandbox's login page (the
// form, then the shop view it leads to, read as the login capture reads it): no browser.
// Then every answer of the shop-administration site and the open API gets the latency, and
// one run decorates the K shops, at most N at once, to its end.
//
//   ordalo-bench-shops [--shops K] [--at-once N] [--latency-ms N]
//
// Prints "key value" lines that scripts/bench turns into its table: the run's wall time from
// start() to finished(), this process's CPU time (user and system) and the sandbox's per
// shop, and the peak resident memory while the run went (the peak is reset after the logins,
// so they do not count). One run per process, so that nothing of an earlier run stays
// resident. Each shop's row goes to stderr.
#include "backup/store.h"
#include "benchkit.h"
#include "catalogue/templateservice.h"
#include "login/logincapture.h"
#include "net/cookiejar.h"
#include "net/http.h"
#include "net/textutil.h"
#include "net/transfer.h"
#include "shops/batchrun.h"
#include "toolkit/clock.h"
#include "toolkit/programfolder.h"
#include "toolkit/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using benchkit::report;

namespace {

struct Options
{
    int shops = 1;
    int atOnce = shops::BatchRun::kDefaultShopsAtOnce;
    int latencyMs = 100;
};

// The sandbox's process, ended by fail() too.
QProcess* g_sandbox = nullptr;

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "ordalo-bench-shops: %s\n", qPrintable(why));
    if (g_sandbox) {
        g_sandbox->kill();
        g_sandbox->waitForFinished(10'000);
    }
    std::exit(1);
}

// ---- the sandbox, in a process of its own -------------------------------------------------

class SandboxProcess
{
public:
    SandboxProcess(const QString& folder, int shops)
    {
        m_ini = folder + u"/ordalo.ini"_s;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Gone with this process, however it ends.
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        g_sandbox = &m_process;
        m_process.start(QStringLiteral(ORDALO_SANDBOX),
                        {u"--any-ports"_s, u"--shops"_s, QString::number(shops), u"--write-ini"_s, m_ini});
        // The summary comes after the ini is written and every peer listens.
        QByteArray out;
        while (!out.contains("Stop with Ctrl+C")) {
            if (!m_process.waitForReadyRead(30'000))
                fail(u"ordalo-sandbox did not start"_s);
            out += m_process.readAllStandardOutput();
        }
    }
    ~SandboxProcess()
    {
        g_sandbox = nullptr;
        m_process.terminate();
        if (!m_process.waitForFinished(10'000))
            m_process.kill();
        m_process.waitForFinished(10'000);
    }
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;

    QString iniPath() const { return m_ini; }

    // The threads the sandbox has now: its peers' answering threads grow with the requests
    // open at the same time.
    int threads() const
    {
        QFile status(u"/proc/%1/status"_s.arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Threads:"))
                return line.mid(8).trimmed().toInt();
        return 0;
    }

    // The sandbox's user and system CPU time so far, from /proc.
    double cpuMs() const
    {
        QFile stat(u"/proc/%1/stat"_s.arg(m_process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = stat.readAll();
        // The fields after the command's closing parenthesis; utime and stime are 14 and 15.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return 0;
        return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 /
               double(sysconf(_SC_CLK_TCK));
    }

private:
    QProcess m_process;
    QString m_ini;
};

// A POST to the sandbox's control paths (any peer serves them).
QByteArray control(const QByteArray& method, const QString& pathAndQuery)
{
    net::Request request;
    request.method = method;
    request.url = toolkit::settings().updateFeed().url(pathAndQuery).toLatin1();
    request.useCookieJar = false;
    const net::Response response = net::perform(request);
    if (!response.completed || response.status != 200)
        fail(u"sandbox control %1: %2 %3"_s.arg(pathAndQuery, response.statusText, response.errorText));
    return response.body;
}

// ---- the shops, logged in without a browser --------------------------------------------

// The login form sent for the account; the site then leads to the shop view, which is read
// as the login capture reads it.
shops::ShopJob logIn(const QString& login, const QString& password)
{
    CookieJar jar;
    const toolkit::Settings& s = toolkit::settings();
    net::Request request;
    request.method = "POST";
    request.url = s.login().url(u"/member/login.jhtml").toLatin1();
    request.headerLines = {"Content-Type: application/x-www-form-urlencoded"};
    request.body = "TPL_username=" + encodeUnreserved(login).toLatin1() +
                   "&TPL_password=" + encodeUnreserved(password).toLatin1() +
                   "&TPL_redirect_url=" + encodeUnreserved(s.store().url(u"/shop/view_shop.htm")).toLatin1();
    request.cookieJar = &jar;
    const net::Response response = net::perform(request);
    const QString page = textOfGet(response);
    const ShopPageReads reads = readShopPage(page);
    static const QRegularExpression tokenField(uR"re(name="_tb_token_" value="([^"]*)")re"_s);
    const QRegularExpressionMatch token = tokenField.match(page);
    if (reads.sid.isEmpty() || !token.hasMatch())
        fail(u"no shop page after the login of %1 (%2 %3)"_s.arg(login, response.statusText,
                                                                 response.errorText));

    shops::ShopJob job;
    ShopSession& shop = job.session;
    shop.Sid = reads.sid;
    shop.TbToken = token.captured(1);
    shop.PageId = reads.pageId;
    shop.HeaderWidgetId = reads.headerWidgetId;
    shop.FooterWidgetId = reads.footerWidgetId;
    shop.edition = shopEditionFor(reads.siteCategory);
    shop.nick = Utf8PercentDecode(reads.nickEncoded).value_or(QString());
    shop.shopId = reads.shopId;
    shop.shopUrl = s.shopAddressPrefix + reads.shopId + s.shopAddressSuffix;
    job.cookies = jar.everyCookie();
    return job;
}

// The first template of each edition, as the catalogue gives it.
QList<shops::BatchTemplate> templatesOfBothEditions()
{
    QList<shops::BatchTemplate> out;
    for (const Edition edition : {Edition::Basic, Edition::Professional}) {
        bool found = false;
        for (int templateClass = 1; templateClass <= 3 && !found; ++templateClass) {
            for (const TemplateListEntry& entry : FetchTemplateList(templateClass)) {
                const TemplateDetailAnswer detail = FetchTemplateDetail(entry.templateid);
                if (detail.detail.shopversion == editionCaption(edition)) {
                    out.append({entry.templateid, detail.detail, entry.templatename});
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            fail(u"the catalogue has no template of the %1 edition"_s.arg(editionCaption(edition)));
    }
    return out;
}

// ---- what the process holds and spends ----------------------------------------------------

qint64 statusKib(const QByteArray& key)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// VmHWM starts again from the memory resident now (Linux 4.0 and later).
bool resetPeakResident()
{
    QFile refs(u"/proc/self/clear_refs"_s);
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    // Nothing of this run lands in the user's data folder.
    QTemporaryDir dataFolder;
    qputenv("XDG_DATA_HOME", dataFolder.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const int value = args[i + 1].toInt();
        if (args[i] == "--shops"_L1)
            o.shops = std::clamp(value, 1, 1000);
        else if (args[i] == "--at-once"_L1)
            o.atOnce = std::max(1, value);
        else if (args[i] == "--latency-ms"_L1)
            o.latencyMs = std::max(0, value);
    }

    QTemporaryDir folder;
    if (!folder.isValid())
        fail(u"no temporary folder"_s);
    // The program folder (trace.log, the settings) and the backups are this run's own.
    toolkit::setProgramFolderForTesting(folder.path());
    SandboxProcess sandbox(folder.path(), o.shops);
    const toolkit::Settings settings = toolkit::Settings::fromFile(sandbox.iniPath());
    toolkit::setSettingsForTesting(&settings);

    QList<shops::ShopJob> jobs;
    for (int i = 1; i <= o.shops; ++i) {
        // The accounts of ordalo-sandbox --shops: "shop7", password "shop7123".
        const QString login = u"shop%1"_s.arg(i);
        jobs.append(logIn(login, login + u"123"_s));
    }
    const QList<shops::BatchTemplate> templates = templatesOfBothEditions();

    for (const char* service : {"shop-admin", "open-api"})
        control("POST",
                u"/__sandbox/faults?service=%1&kind=latency&latency=%2"_s.arg(QLatin1StringView(service))
                    .arg(o.latencyMs));
    control("POST", u"/__sandbox/log/clear"_s);

    shops::BatchRun run(jobs, templates, backup::Store(folder.path() + u"/backups"_s));
    run.setShopsAtOnce(o.atOnce);
    run.setReportsFolder(folder.path() + u"/reports"_s);
    QEventLoop loop;
    QObject::connect(&run, &shops::BatchRun::finished, &loop, &QEventLoop::quit);

    const qint64 residentBefore = statusKib("VmRSS");
    const bool peakReset = resetPeakResident();
    const double cpuBefore = cpuMs();
    const double sandboxCpuBefore = sandbox.cpuMs();
    const QDateTime startedAt = toolkit::currentDateTime();
    QElapsedTimer wall;
    wall.start();
    if (!run.start())
        fail(u"the run did not start"_s);
    loop.exec();
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;
    const double cpuSpent = cpuMs() - cpuBefore;
    const double sandboxCpuSpent = sandbox.cpuMs() - sandboxCpuBefore;
    const int sandboxThreads = sandbox.threads();
    // Without the reset, the peak of the whole process, logins included.
    const qint64 residentPeak = statusKib("VmHWM");
    const qint64 residentAfter = statusKib("VmRSS");

    // Each shop's row on stderr: how it ended, and when it started and ended in the run.
    int done = 0;
    QList<double> shopMs;
    for (const shops::Row& row : run.rows()) {
        if (row.outcome == shops::Outcome::Done)
            ++done;
        shopMs << double(row.started.msecsTo(row.ended));
        std::fprintf(stderr, "%s %s: %s, %lld to %lld ms %s %s\n", qPrintable(row.nick),
                     qPrintable(editionCaption(row.edition)), qPrintable(shops::outcomeText(row.outcome)),
                     startedAt.msecsTo(row.started), startedAt.msecsTo(row.ended), qPrintable(row.step),
                     qPrintable(row.reason));
    }

    // The requests that carried the latency, per shop.
    int slowRequests = 0;
    const QJsonArray log = QJsonDocument::fromJson(control("GET", u"/__sandbox/log"_s)).array();
    for (const QJsonValue& entry : log) {
        const QString service = entry.toObject().value(u"service"_s).toString();
        if (service == "shop-admin"_L1 || service == "open-api"_L1)
            ++slowRequests;
    }

    report("shops.count", o.shops, 0);
    report("shops.at_once", o.atOnce, 0);
    report("shops.latency_ms", o.latencyMs, 0);
    report("shops.done", done, 0);
    report("shops.wall_ms", wallMs);
    report("shops.shop_ms_median", median(shopMs));
    report("shops.shop_ms_max", shopMs.isEmpty() ? 0 : *std::max_element(shopMs.cbegin(), shopMs.cend()));
    report("shops.cpu_ms_per_shop", cpuSpent / o.shops);
    report("shops.sandbox_cpu_ms_per_shop", sandboxCpuSpent / o.shops);
    report("shops.sandbox_threads", sandboxThreads, 0);
    report("shops.slow_requests_per_shop", double(slowRequests) / o.shops, 1);
    report("shops.rss_before_kib", double(residentBefore), 0);
    report("shops.rss_peak_kib", double(residentPeak), 0);
    report("shops.rss_after_kib", double(residentAfter), 0);
    report("shops.peak_reset", peakReset ? 1 : 0, 0);
    return done == o.shops ? 0 : 1;
}
