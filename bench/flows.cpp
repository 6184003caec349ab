// The two flows a seller waits on, timed in the real main window against the in-process
// sandbox with a fixed latency added to every request, each beside its floor: the same
// requests, as the peers logged them, sent one after the other by a plain libcurl loop.
//
//   catalogue  - a click on a class button until the chosen template's detail shows (two
//                requests), and until its preview picture shows (one more);
//   decoration - a full click of "开始装修" on a basic and on a professional shop.
//
// A third part replays the decoration against a peer that keeps connections open, with a
// connection set-up cost, to show what connection reuse is worth where the peer allows it.
//
//   ordalo-bench-flows [--latency-ms N] [--connect-ms N] [--runs N]
//
// Prints "key value" lines that scripts/bench turns into its table.
#include "benchkit.h"
#include "decoration/decorator.h"
#include "decoration/sequence.h"
#include "download/down.h"
#include "net/cookiejar.h"
#include "net/http.h"
#include "net/transfer.h"
#include "sandbox/sandbox.h"
#include "shell/formmain.h"
#include "support/controls.h"
#include "support/mainwindow.h"
#include "support/overrides.h"
#include "support/sandboxsession.h"
#include "toolkit/messagebox.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>

using namespace Qt::StringLiterals;
using benchkit::report;
using benchkit::waitMs;
using sandbox::Service;
using testsupport::control;

namespace {

struct Options
{
    int latencyMs = 20;
    int connectMs = 20;
    int runs = 7;
};

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- the floor: a plain, sequential libcurl client ----------------------------------

struct Answer
{
    long status = 0;
    QByteArray contentType;
    QByteArray body;
};

size_t collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * count));
    return size * count;
}

class FloorClient
{
public:
    // reuse: one easy handle for every request, so that libcurl keeps connections the peer
    // leaves open; otherwise a fresh handle, and a fresh connection, per request.
    explicit FloorClient(bool reuse) : m_reuse(reuse ? curl_easy_init() : nullptr) {}
    ~FloorClient()
    {
        if (m_reuse)
            curl_easy_cleanup(m_reuse);
    }
    FloorClient(const FloorClient&) = delete;
    FloorClient& operator=(const FloorClient&) = delete;

    Answer send(const QByteArray& base, const sandbox::LoggedRequest& r)
    {
        CURL* h = m_reuse ? m_reuse : curl_easy_init();
        if (m_reuse)
            curl_easy_reset(h);
        Answer answer;
        const QByteArray url = base + r.target;
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : r.headers) {
            const QByteArray lower = name.toLower();
            if (lower == "host" || lower == "content-length")
                continue;
            headers = curl_slist_append(headers, (name + ": " + value).constData());
        }
        if (!r.header("Accept").size())
            headers = curl_slist_append(headers, "Accept:");
        if (!r.header("User-Agent").size())
            headers = curl_slist_append(headers, "User-Agent:");
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
        if (r.method == "POST") {
            // As the program posts: HTTP/1.0, the body with the request.
            headers = curl_slist_append(headers, "Expect:");
            curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.body.constData());
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.body);
        if (curl_easy_perform(h) == CURLE_OK) {
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
            char* type = nullptr;
            if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
                answer.contentType = type;
            long connects = 0;
            curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
            m_connections += connects;
        }
        curl_slist_free_all(headers);
        if (!m_reuse)
            curl_easy_cleanup(h);
        return answer;
    }

    long connections() const { return m_connections; }

private:
    CURL* m_reuse;
    long m_connections = 0;
};

// ---- a peer that keeps connections open ----------------------------------------------

// Answers each request with what the sandbox answered to it (the same method and target, or
// failing that the same method and path), after a fixed latency; a new connection costs a
// further set-up delay, as a TCP handshake over a wide-area link does. It keeps connections
// open as long as the client asks (HTTP/1.1) and counts them by the client's port.
class ReplayPeer
{
public:
    ReplayPeer(int latencyMs, int connectMs) : m_latencyMs(latencyMs), m_connectMs(connectMs)
    {
        // As servers that keep connections do: no Nagle delay on an answer written in pieces.
        // Accepted connections inherit the option from the listening socket.
        m_server.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        });
        m_server.set_keep_alive_max_count(1000);
        m_server.set_keep_alive_timeout(30);
        const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            answer(req, res);
        };
        m_server.Get(".*", handler);
        m_server.Post(".*", handler);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~ReplayPeer()
    {
        m_server.stop();
        m_thread.join();
    }

    int port() const { return m_port; }

    void learn(const QByteArray& method, const QByteArray& target, const Answer& a)
    {
        std::lock_guard lock(m_mutex);
        m_byTarget[method + ' ' + target] = a;
        m_byPath[method + ' ' + target.left(target.indexOf('?'))] = a;
    }

    void resetCounts()
    {
        std::lock_guard lock(m_mutex);
        m_ports.clear();
        m_requests = 0;
        m_unknown = 0;
    }
    int connections() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_ports.size());
    }
    int requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    int unknown() const
    {
        std::lock_guard lock(m_mutex);
        return m_unknown;
    }

private:
    void answer(const httplib::Request& req, httplib::Response& res)
    {
        bool fresh = false;
        Answer a;
        bool found = false;
        {
            std::lock_guard lock(m_mutex);
            ++m_requests;
            fresh = !m_ports.contains(req.remote_port);
            m_ports.insert(req.remote_port);
            QByteArray target = QByteArray::fromStdString(req.target);
            const QByteArray method = QByteArray::fromStdString(req.method);
            auto it = m_byTarget.constFind(method + ' ' + target);
            if (it == m_byTarget.constEnd())
                it = m_byPath.constFind(method + ' ' + target.left(target.indexOf('?')));
            if (it != m_byTarget.constEnd() && it != m_byPath.constEnd()) {
                a = *it;
                found = true;
            } else {
                ++m_unknown;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(m_latencyMs + (fresh ? m_connectMs : 0)));
        res.status = found ? int(a.status) : 404;
        res.set_content(a.body.toStdString(),
                        a.contentType.isEmpty() ? "text/html; charset=GBK" : a.contentType.toStdString());
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    int m_latencyMs;
    int m_connectMs;
    mutable std::mutex m_mutex;
    QHash<QByteArray, Answer> m_byTarget;
    QHash<QByteArray, Answer> m_byPath;
    QSet<int> m_ports;
    int m_requests = 0;
    int m_unknown = 0;
};

// ---- the main window, logged in ----------------------------------------------------------

struct Account
{
    QString login;
    QString password;
    sandbox::Edition edition;
};

// The account logged in afresh, the session of the one before gone, and the first template of
// its shop's edition chosen.
void logInAndChoose(sandbox::Sandbox& sb, FormMain& form, const Account& account)
{
    CookieJar::instance().clear();
    if (testsupport::logInAndChoose(sb, form, account.login, account.password).edition != account.edition)
        qFatal("%s has no shop of the edition wanted", qPrintable(account.login));
}

// Waits until the preview pane's reads have ended (pictures load in the background).
void waitForPreview(int& pending, int timeoutMs = 10'000)
{
    // Blocks until events come (the read's completion is one); a timer bounds the wait.
    QTimer tick;
    tick.start(100);
    QElapsedTimer t;
    t.start();
    while (pending > 0 && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Lets reads still under way from an earlier step end, so that a timed step starts alone.
void settle(const Options& o)
{
    waitMs(o.latencyMs * 4 + 50);
}

QList<sandbox::LoggedRequest> takeRequests(sandbox::Sandbox& sb, std::initializer_list<Service> services)
{
    QList<sandbox::LoggedRequest> out;
    for (const sandbox::LoggedRequest& r : sb.requests())
        if (std::find(services.begin(), services.end(), r.service) != services.end())
            out.append(r);
    sb.clearRequests();
    return out;
}

double replay(FloorClient& client, sandbox::Sandbox& sb, const QList<sandbox::LoggedRequest>& requests,
              QList<Answer>* answers = nullptr)
{
    QElapsedTimer t;
    t.start();
    for (const sandbox::LoggedRequest& r : requests) {
        const Answer a = client.send(sb.baseUrl(r.service).toLatin1(), r);
        if (answers)
            answers->append(a);
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// ---- catalogue ---------------------------------------------------------------------------

void benchCatalogue(sandbox::Sandbox& sb, FormMain& form, int& pendingPreview, const Options& o)
{
    QList<double> detailMs, pictureMs, floor2Ms, floor3Ms;
    for (int run = 0; run < o.runs + 1; ++run) {
        const int index = run % 3 + 1;
        auto* option = control<QRadioButton>(form, u"Option1_"_s + QString::number(index));
        settle(o);
        sb.clearRequests();

        QElapsedTimer t;
        t.start();
        pendingPreview = 1;       // the class choice starts one picture read in the preview pane
        option->setChecked(true); // the class choice runs here, to the detail shown
        const double detail = double(t.nsecsElapsed()) / 1e6;
        waitForPreview(pendingPreview);
        const double picture = double(t.nsecsElapsed()) / 1e6;

        const QList<sandbox::LoggedRequest> all =
            takeRequests(sb, {Service::TemplateApi, Service::TemplateWeb});
        QList<sandbox::LoggedRequest> api;
        for (const sandbox::LoggedRequest& r : all)
            if (r.service == Service::TemplateApi)
                api.append(r);
        FloorClient floor(false);
        const double f2 = replay(floor, sb, api);
        const double f3 = replay(floor, sb, all);
        if (run == 0)
            continue; // warm-up
        if (api.size() != 2 || all.size() != 3)
            std::fprintf(stderr,
                         "catalogue: %lld requests, %lld of them to the template service; expected 3 and 2\n",
                         qlonglong(all.size()), qlonglong(api.size()));
        detailMs << detail;
        pictureMs << picture;
        floor2Ms << f2;
        floor3Ms << f3;
    }
    report("catalogue.detail_ms", median(detailMs));
    report("catalogue.detail_floor_ms", median(floor2Ms));
    report("catalogue.picture_ms", median(pictureMs));
    report("catalogue.picture_floor_ms", median(floor3Ms));
}

// ---- decoration --------------------------------------------------------------------------

struct DecorationFigures
{
    double oursMs = 0;
    double sequenceMs = 0; // the requests alone, without the window
    double floorMs = 0;
    int requests = 0;
    long floorConnections = 0;
    QList<sandbox::LoggedRequest> lastRun;
    QList<Answer> lastAnswers;
};

DecorationFigures benchDecoration(sandbox::Sandbox& sb, FormMain& form, const Account& account,
                                  const Options& o)
{
    logInAndChoose(sb, form, account);
    settle(o);
    auto* command2 = control<QPushButton>(form, u"Command2"_s);
    auto* progress = control<QLabel>(form, u"ZxProgress"_s);

    DecorationFigures figures;
    QList<double> ours, sequence, floor;
    for (int run = 0; run < o.runs + 1; ++run) {
        sb.clearRequests();
        progress->clear();
        QElapsedTimer t;
        t.start();
        command2->click();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (progress->text() != u"站点发布完成!"_s)
            qFatal("decoration not published: %s", qPrintable(progress->text()));
        const QList<sandbox::LoggedRequest> requests =
            takeRequests(sb, {Service::ShopAdmin, Service::OpenApi, Service::TemplateApi});

        // The same run's requests through the program's sequence alone, without the window's
        // click handling, locks and progress label.
        decoration::RunInputs inputs;
        inputs.edition = form.shopContext().edition;
        inputs.detail = form.catalogue().templateDetail();
        inputs.templateId = form.catalogue().currentTemplateId();
        t.restart();
        if (account.edition == sandbox::Edition::Professional)
            decoration::switchTemplateIfOffered(form.session());
        decoration::runDecorationSequence(form.session(), inputs, [](const QString&) {});
        const double sequenceMs = double(t.nsecsElapsed()) / 1e6;
        sb.clearRequests();

        FloorClient client(false);
        QList<Answer> answers;
        const double f = replay(client, sb, requests, &answers);
        if (answers.isEmpty() || !answers[answers.size() - 2].body.contains("state\":\"1"))
            qFatal("the floor's publication failed");
        sb.clearRequests();
        if (run == 0)
            continue;
        ours << ms;
        sequence << sequenceMs;
        floor << f;
        figures.requests = int(requests.size());
        figures.floorConnections = client.connections();
        figures.lastRun = requests;
        figures.lastAnswers = answers;
    }
    figures.oursMs = median(ours);
    figures.sequenceMs = median(sequence);
    figures.floorMs = median(floor);
    return figures;
}

// The backup before a decoration: a click of "开始装修" in the main window (backup, then the
// decoration) beside the same click through a decorator without the backup, alternating in
// the same run, with the latency the caller put on the shop-administration site and the
// open API. The backup's reads after the layout page go out together.
struct BackupFigures
{
    double withMs = 0;
    double withoutMs = 0;
    int backupReads = 0;
};

BackupFigures benchBackupCost(sandbox::Sandbox& sb, FormMain& form, const Account& account, const Options& o)
{
    logInAndChoose(sb, form, account);
    settle(o);
    auto* command2 = control<QPushButton>(form, u"Command2"_s);
    auto* progress = control<QLabel>(form, u"ZxProgress"_s);
    Decorator plain(
        &form, form.session(), [&form] { return form.catalogue().settledChoice(); }, [] { return true; });
    QObject::connect(&plain, &Decorator::progressChanged, progress, &QLabel::setText);

    BackupFigures figures;
    QList<double> with, without;
    for (int run = 0; run < o.runs + 1; ++run) {
        sb.clearRequests();
        progress->clear();
        QElapsedTimer t;
        t.start();
        command2->click();
        const double withMs = double(t.nsecsElapsed()) / 1e6;
        if (progress->text() != u"站点发布完成!"_s)
            qFatal("decoration with its backup not published: %s", qPrintable(progress->text()));
        int reads = 0;
        for (const sandbox::LoggedRequest& r : sb.requests()) {
            if (r.service != Service::ShopAdmin && r.service != Service::OpenApi)
                continue;
            if (r.path() == "/layout/layoutOpt.htm")
                break;
            ++reads;
        }

        progress->clear();
        t.restart();
        plain.Command2Click();
        const double withoutMs = double(t.nsecsElapsed()) / 1e6;
        if (progress->text() != u"站点发布完成!"_s)
            qFatal("decoration without a backup not published: %s", qPrintable(progress->text()));
        if (run == 0)
            continue;
        with << withMs;
        without << withoutMs;
        figures.backupReads = reads;
    }
    figures.withMs = median(with);
    figures.withoutMs = median(without);
    return figures;
}

// The decoration against a peer that keeps connections open: the program's client with and
// without connection reuse, and the floor with and without it.
void benchKeepAlive(const QString& key, FormMain& form, const DecorationFigures& recorded, const Options& o)
{
    ReplayPeer peer(o.latencyMs, o.connectMs);
    for (qsizetype i = 0; i < recorded.lastRun.size(); ++i)
        peer.learn(recorded.lastRun[i].method, recorded.lastRun[i].target, recorded.lastAnswers[i]);

    const QString host = u"127.0.0.1:"_s + QString::number(peer.port());
    testsupport::ScopedSettings scoped(toolkit::settings());
    toolkit::Settings& settings = scoped.settings();
    settings.shopAdminHost = host;
    settings.openApiHost = host;
    settings.templateServiceHost = host;
    settings.templateServiceApiPort = peer.port();
    // The cookie goes to 127.0.0.1 whatever the port, so the session still rides along.

    auto* command2 = control<QPushButton>(form, u"Command2"_s);
    auto* progress = control<QLabel>(form, u"ZxProgress"_s);

    struct Variant
    {
        const char* name;
        bool reuse;
    };
    for (const Variant v : {Variant{"fresh", false}, Variant{"reuse", true}}) {
        net::Limits l = net::limits();
        l.reuseConnections = v.reuse;
        const testsupport::ScopedNetLimits limits(l);
        QList<double> ours, floor;
        int oursConnections = 0, floorConnections = 0, unknown = 0;
        for (int run = 0; run < o.runs + 1; ++run) {
            peer.resetCounts();
            QElapsedTimer t;
            t.start();
            command2->click();
            const double ms = double(t.nsecsElapsed()) / 1e6;
            if (progress->text() != u"站点发布完成!"_s)
                qFatal("keep-alive decoration not published: %s", qPrintable(progress->text()));
            oursConnections = peer.connections();
            unknown = peer.unknown();

            peer.resetCounts();
            FloorClient client(v.reuse);
            t.restart();
            for (const sandbox::LoggedRequest& r : recorded.lastRun)
                client.send("http://" + host.toLatin1(), r);
            const double f = double(t.nsecsElapsed()) / 1e6;
            floorConnections = peer.connections();
            if (run == 0)
                continue;
            ours << ms;
            floor << f;
        }
        if (unknown)
            std::fprintf(stderr, "keep-alive peer: %d requests it had not seen\n", unknown);
        const QByteArray prefix = "keepalive." + key.toLatin1() + '.' + v.name + '.';
        report((prefix + "ours_ms").constData(), median(ours));
        report((prefix + "floor_ms").constData(), median(floor));
        report((prefix + "ours_connections").constData(), oursConnections);
        report((prefix + "floor_connections").constData(), floorConnections);
    }
}

// What one request costs the program beyond the wire: the same small GET, sent many times
// with no added latency, through HttpGetText (worker thread and event loop), through the
// client's blocking call alone, and through a plain libcurl handle.
void benchRequestOverhead(sandbox::Sandbox& sb, int latencyFaultId)
{
    sb.removeFault(latencyFaultId);
    const QString address = sb.baseUrl(Service::TemplateApi) + u"/Api/User/DefineTemplatePage.aspx"_s;
    const int n = 60;
    sb.clearRequests();
    HttpGetText(address); // warm-up, and the request to replay
    const sandbox::LoggedRequest logged = sb.requests().value(0);
    const auto perRequestUs = [n](const std::function<void()>& send) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i)
            send();
        return double(t.nsecsElapsed()) / 1e3 / n;
    };
    QList<double> pumped, blocking, plain;
    for (int round = 0; round < 5; ++round) {
        pumped << perRequestUs([&] { HttpGetText(address); });
        net::Request request;
        request.url = address.toLatin1();
        blocking << perRequestUs([&] { net::perform(request); });
        FloorClient floor(false);
        plain << perRequestUs([&] { floor.send(sb.baseUrl(Service::TemplateApi).toLatin1(), logged); });
    }
    sb.clearRequests();
    report("request.httpgettext_us", median(pumped));
    report("request.perform_us", median(blocking));
    report("request.libcurl_us", median(plain));
}

} // namespace

int main(int argc, char* argv[])
{
    // The backups that every decoration takes go to a folder of this run, not the user's.
    QTemporaryDir dataFolder;
    qputenv("XDG_DATA_HOME", dataFolder.path().toLocal8Bit());
    QApplication app(argc, argv);
    Options o;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const int value = args[i + 1].toInt();
        if (args[i] == "--latency-ms"_L1)
            o.latencyMs = value;
        else if (args[i] == "--connect-ms"_L1)
            o.connectMs = value;
        else if (args[i] == "--runs"_L1)
            o.runs = std::max(1, value);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);

    testsupport::SandboxRun run;
    sandbox::Sandbox& sb = run.sb;
    if (!run.start())
        qFatal("sandbox: %s", qPrintable(sb.errorText()));
    QTemporaryDir folder;
    const testsupport::ScopedProgramFolder programFolder(folder.path());
    const testsupport::ScopedMessageBoxAnswer answers(toolkit::MessageBox::AnswerOk);

    sandbox::Fault latency;
    latency.latencyMs = o.latencyMs;
    const int latencyFaultId = sb.addFault(latency);
    report("latency_ms", o.latencyMs);
    report("connect_ms", o.connectMs);

    FormMain form;
    form.show();
    auto* preview = control<Down>(form, u"Preview"_s);
    int pendingPreview = 0;
    QObject::connect(preview, &Down::readFinished,
                     [&pendingPreview] { pendingPreview = std::max(0, pendingPreview - 1); });
    benchCatalogue(sb, form, pendingPreview, o);

    const Account basic{u"basic"_s, u"basic123"_s, sandbox::Edition::Basic};
    const Account pro{u"switched"_s, u"switched123"_s, sandbox::Edition::Professional};
    const DecorationFigures b = benchDecoration(sb, form, basic, o);
    report("decoration.basic.ours_ms", b.oursMs);
    report("decoration.basic.sequence_ms", b.sequenceMs);
    report("decoration.basic.floor_ms", b.floorMs);
    report("decoration.basic.requests", b.requests);
    report("decoration.basic.floor_connections", double(b.floorConnections));
    benchKeepAlive(u"basic"_s, form, b, o);

    const DecorationFigures p = benchDecoration(sb, form, pro, o);
    report("decoration.professional.ours_ms", p.oursMs);
    report("decoration.professional.sequence_ms", p.sequenceMs);
    report("decoration.professional.floor_ms", p.floorMs);
    report("decoration.professional.requests", p.requests);
    report("decoration.professional.floor_connections", double(p.floorConnections));
    benchKeepAlive(u"professional"_s, form, p, o);

    // 100 ms on every answer of the shop-administration site and the open API, nothing else.
    sb.removeFault(latencyFaultId);
    QList<int> slowPeers;
    for (const Service service : {Service::ShopAdmin, Service::OpenApi}) {
        sandbox::Fault slow;
        slow.service = service;
        slow.latencyMs = 100;
        slowPeers << sb.addFault(slow);
    }
    const BackupFigures k = benchBackupCost(sb, form, basic, o);
    report("decoration.backup.with_ms", k.withMs);
    report("decoration.backup.without_ms", k.withoutMs);
    report("decoration.backup.reads", k.backupReads);
    for (const int id : slowPeers)
        sb.removeFault(id);
    const int restoredLatencyId = sb.addFault(latency);

    benchRequestOverhead(sb, restoredLatencyId);

    form.hide();
    return 0;
}
