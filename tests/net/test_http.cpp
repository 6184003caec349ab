/*
 * Exercises the HTTP helpers against local test servers whose handlers record what arrived, then
 * checks both the client's result and what the peer saw. Handlers run on server threads, so
 * anything they record is guarded by a mutex or kept atomic, and the test thread reads it only
 * after the call returns. Cases cover decoding answer bytes into text and header and cookie
 * traffic through the program-wide CookieJar. They also cover connection reuse, redirects, the
 * time, speed and size limits set through ScopedNetLimits, cancellation, batched requests and
 * background reads delivered to a receiver. init empties the shared jar before each case so that
 * cookies never carry over between cases.
 */
#include "net/codepage.h"
#include "net/cookiejar.h"
#include "net/http.h"
#include "net/transfer.h"
#include "support/netlimits.h"
#include "support/testserver.h"

#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The agent line a form POST must carry; postArrivesAsTheShopSiteExpects compares it with what the
// server recorded.
const QByteArray kAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";

// Copies the bytes into a std::string so they compare directly with what httplib reports.
std::string bytes(const QByteArray& b)
{
    return b.toStdString();
}

// What a handler saw of the last request, for the test thread to look at afterwards.
struct Seen
{
    // Guards every field below, since record runs on a server thread while the test thread reads
    // afterwards.
    std::mutex mutex;
    std::string version, agent, contentType, body, cookie, expect, extra;
    bool hasAgent = false;
    // Counts the Content-Type lines that arrived, so a default line sent beside the caller's would
    // show as 2.
    size_t contentTypes = 0;

    // extra joins X-A and X-B with a bar: the lines X-A: 1 and X-B: 2 give 1|2.
    void record(const httplib::Request& req)
    {
        std::lock_guard lock(mutex);
        version = req.version;
        hasAgent = req.has_header("User-Agent");
        agent = req.get_header_value("User-Agent");
        contentType = req.get_header_value("Content-Type");
        contentTypes = req.get_header_value_count("Content-Type");
        body = req.body;
        cookie = req.get_header_value("Cookie");
        expect = req.get_header_value("Expect");
        extra = req.get_header_value("X-A") + "|" + req.get_header_value("X-B");
    }

    // GET /look answers "ok" and records what arrived.
    void serveLookOn(httplib::Server& server)
    {
        // The handler captures this, so the Seen must outlive every request the server handles.
        server.Get("/look", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content("ok", "text/plain");
        });
    }
};

// Short limits keep the stalling cases quick: a 400 ms idle timeout, a 2 s connect timeout, three
// redirects and a 1 MiB body cap.
net::Limits tightLimits()
{
    net::Limits l;
    l.connectTimeout = 2000ms;
    l.idleTimeout = 400ms;
    l.lowSpeedBytes = 1;
    l.maxRedirects = 3;
    l.maxBodyBytes = 1024 * 1024;
    return l;
}

} // namespace

class TestHttp : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each case; the jar is shared by every request in the process, so each case
    // starts empty.
    void init() { CookieJar::instance().clear(); }

    // HttpGetText hands back the body whatever the status, and a GBK page is decoded to text.
    void getReturnsBodyWhateverTheStatus()
    {
        TestServer s;
        s.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content(bytes("<html>" + gbkEncode(u"没有"_s) + "</html>"), "text/html");
        });
        s.server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
        s.server.Get("/4096", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(4096, 'a'), "text/plain");
        });
        s.server.Get("/nul", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("a\0b", 3), "text/plain");
        });
        s.start();

        QCOMPARE(HttpGetText(s.base() + u"/missing"_s), u"<html>没有</html>"_s);
        // A 200 with no body gives an empty string.
        QCOMPARE(HttpGetText(s.base() + u"/empty"_s), QString());
        QCOMPARE(HttpGetText(s.base() + u"/4096"_s), QString(4096, u'a'));
        QCOMPARE(HttpGetText(s.base() + u"/nul"_s), u"a\0b"_s); // a NUL stays in a GET answer
    }

    void getKeepsCharacterAcrossBlockBorder()
    {
        // The two bytes of 中 fall on both sides of byte 2048.
        const QString expected = QString(2047, u'a') + u"中尾"_s;
        const QByteArray body = gbkEncode(expected);
        // The lead byte of the character sits at index 2047, the last byte of the first chunk.
        QCOMPARE(body.at(2047), '\xD6');
        TestServer s;
        s.server.Get("/split", [body](const httplib::Request&, httplib::Response& res) {
            // The first call sends exactly 2048 bytes; the second sends the rest and ends, so the
            // decoder must carry the half character over the border.
            res.set_chunked_content_provider("text/plain", [body](size_t offset, httplib::DataSink& sink) {
                if (offset == 0)
                    return sink.write(body.constData(), 2048);
                sink.write(body.constData() + 2048, size_t(body.size() - 2048));
                sink.done();
                return true;
            });
        });
        s.start();
        QCOMPARE(HttpGetText(s.base() + u"/split"_s), expected);
    }

    // A GET goes out without any User-Agent, and the caller's extra header lines arrive as given.
    void getSendsNoAgentAndTheCallersLines()
    {
        Seen seen;
        TestServer s;
        seen.serveLookOn(s.server);
        s.start();
        // Two lines separated by CRLF arrive as two separate headers.
        QCOMPARE(HttpGetText(s.base() + u"/look"_s, u"X-A: 1\r\nX-B: 2"_s), u"ok"_s);
        std::lock_guard lock(seen.mutex);
        QVERIFY(!seen.hasAgent);
        QCOMPARE(seen.extra, std::string("1|2"));
    }

    void addressBytesTravelEncoded()
    {
        // The open-API address carries its timestamp with a raw space, the nick may be GBK.
        std::mutex mutex;
        std::string target, timestamp, nick;
        TestServer s;
        s.server.Get("/router/rest", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            target = req.target;
            timestamp = req.get_param_value("timestamp");
            nick = req.get_param_value("nick");
            res.set_content("ok", "text/plain");
        });
        s.start();
        // The address holds a raw space, a non-ASCII character and an already escaped %41.
        QCOMPARE(HttpGetText(s.base() + u"/router/rest?nick=中%41&timestamp=2024-01-02 03:04:05&v=2.0"_s),
                 u"ok"_s);
        std::lock_guard lock(mutex);
        // On the wire the space becomes %20, the character is sent as its GBK bytes escaped, and
        // %41 is left alone rather than escaped a second time.
        QCOMPARE(target, std::string("/router/rest?nick=%D6%D0%41&timestamp=2024-01-02%2003:04:05&v=2.0"));
        QCOMPARE(timestamp, std::string("2024-01-02 03:04:05"));
        // The server unescapes the nick back to the GBK bytes, with %41 read as A.
        QCOMPARE(nick, bytes(gbkEncode(u"中A"_s)));
    }

    // The answer allows caching for an hour, yet the counter rises with each call, so nothing is
    // served from a cache.
    void identicalGetsEachReachTheServer()
    {
        std::atomic_int hits{0};
        TestServer s;
        s.server.Get("/count", [&hits](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "max-age=3600");
            res.set_content(std::to_string(++hits), "text/plain");
        });
        s.start();
        QCOMPARE(HttpGetText(s.base() + u"/count"_s), u"1"_s);
        QCOMPARE(HttpGetText(s.base() + u"/count"_s), u"2"_s);
        QCOMPARE(HttpGetText(s.base() + u"/count"_s), u"3"_s);
    }

    void getsShareAConnectionAndPostsGoAlone()
    {
        // The peer keeps connections open; each request tells which connection it came on.
        std::mutex mutex;
        std::vector<int> ports;
        TestServer s;
        // Lets one connection carry up to 100 requests, so a client that reuses connections can be
        // seen doing it.
        s.server.set_keep_alive_max_count(100);
        const auto record = [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // The client's port tells which connection a request came on.
            ports.push_back(req.remote_port);
            res.set_content("ok", "text/plain");
        };
        s.server.Get("/get", record);
        s.server.Post("/post", record);
        s.start();
        const auto sendAll = [&] {
            QCOMPARE(HttpGetText(s.base() + u"/get"_s), u"ok"_s);
            QCOMPARE(HttpGetText(s.base() + u"/get"_s), u"ok"_s);
            QCOMPARE(HttpPostForm(s.hostAndPort(), u"/post"_s, QString(), u"a=1"_s, false), u"ok"_s);
            QCOMPARE(HttpPostForm(s.hostAndPort(), u"/post"_s, QString(), u"a=2"_s, false), u"ok"_s);
            QCOMPARE(HttpGetText(s.base() + u"/get"_s), u"ok"_s);
        };

        sendAll();
        {
            std::lock_guard lock(mutex);
            QCOMPARE(ports.size(), size_t(5));
            // The GETs before and after the posts share one connection.
            QCOMPARE(ports[1], ports[0]);
            QCOMPARE(ports[4], ports[0]);
            // Each post on a connection of its own, never one a GET used.
            QVERIFY(ports[2] != ports[0] && ports[3] != ports[0] && ports[3] != ports[2]);
            ports.clear();
        }

        // With reuse turned off for this scope, each of the five requests opens its own
        // connection, so five distinct ports.
        net::Limits l;
        l.reuseConnections = false;
        const testsupport::ScopedNetLimits fresh(l);
        sendAll();
        std::lock_guard lock(mutex);
        QCOMPARE(ports.size(), size_t(5));
        QCOMPARE(std::set<int>(ports.begin(), ports.end()).size(), size_t(5));
    }

    // The HttpOutcome a call fills tells whether the request completed, its status, the address
    // finally answered from, and any error text.
    void outcomeTellsHowTheRequestWent()
    {
        TestServer s;
        s.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("gone", "text/html");
        });
        s.server.Get("/moved",
                     [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/landed"); });
        s.server.Post("/moved",
                      [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/landed"); });
        s.server.Get("/landed", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("here", "text/html");
        });
        std::mutex mutex;
        std::condition_variable wake;
        bool release = false;
        std::atomic_int slowHits = 0;
        s.server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
            ++slowHits;
            std::unique_lock lock(mutex);
            // Holds the answer until release is set, or at most 10 s.
            wake.wait_for(lock, 10s, [&] { return release; });
            res.set_content("late", "text/html");
        });
        s.start();
        // Frees the held handler when the case ends, even after a failed check, so the server can
        // stop.
        const auto releaseSlow = qScopeGuard([&] {
            {
                std::lock_guard lock(mutex);
                release = true;
            }
            wake.notify_all();
        });

        HttpOutcome missing;
        QCOMPARE(HttpGetText(s.base() + u"/missing"_s, QString(), &missing), u"gone"_s);
        QVERIFY(missing.completed);
        QCOMPARE(missing.status, 404L);
        QCOMPARE(missing.finalAddress, s.base() + u"/missing"_s);

        HttpOutcome moved;
        QCOMPARE(HttpGetText(s.base() + u"/moved"_s, QString(), &moved), u"here"_s);
        QVERIFY(moved.completed);
        QCOMPARE(moved.status, 200L);
        // After a redirect, finalAddress is where the answer came from, not the address asked for.
        QCOMPARE(moved.finalAddress, s.base() + u"/landed"_s);

        HttpOutcome posted;
        // A POST answered by a redirect lands on /landed, where only a GET handler exists.
        QCOMPARE(HttpPostForm(s.hostAndPort(), u"/moved"_s, QString(), u"a=1"_s, false, &posted), u"here"_s);
        QCOMPARE(posted.finalAddress, s.base() + u"/landed"_s);

        HttpOutcome unreachable;
        // Nothing listens on this port, so the request fails with status 0 and some error text.
        QCOMPARE(HttpGetText(u"http://127.0.0.1:%1/x"_s.arg(unusedPort()), QString(), &unreachable),
                 QString());
        QVERIFY(!unreachable.completed);
        QCOMPARE(unreachable.status, 0L);
        QVERIFY(!unreachable.errorText.isEmpty());

        // Set before the request: nothing goes out.
        std::atomic_bool cancel = true;
        HttpOutcome early;
        early.cancel = &cancel;
        QCOMPARE(HttpGetText(s.base() + u"/slow"_s, QString(), &early), QString());
        QVERIFY(!early.completed);
        // The handler was never reached, so nothing went out.
        QCOMPARE(slowHits.load(), 0);

        // Set by a window event while the answer is awaited: the request ends there.
        cancel = false;
        QTimer tick;
        tick.setInterval(5);
        // The timer runs on the UI thread while HttpGetText waits; it sets cancel only once the
        // handler has started, so the request is known to be under way.
        connect(&tick, &QTimer::timeout, this, [&] {
            if (slowHits.load() > 0)
                cancel = true;
        });
        tick.start();
        HttpOutcome cancelled;
        cancelled.cancel = &cancel;
        QCOMPARE(HttpGetText(s.base() + u"/slow"_s, QString(), &cancelled), QString());
        QVERIFY(!cancelled.completed);
        // A request ended by cancel reports the text cancelled.
        QCOMPARE(cancelled.errorText, u"cancelled"_s);
    }

    // Both helpers give empty text when the connection is refused.
    void unreachableGivesEmptyText()
    {
        const int port = unusedPort();
        QCOMPARE(HttpGetText(u"http://127.0.0.1:%1/x"_s.arg(port)), QString());
        QCOMPARE(HttpPostForm(u"127.0.0.1:%1"_s.arg(port), u"/x"_s, QString(), u"a=1"_s, false), QString());
    }

    // A file or ftp address, an empty address and one without a host all give empty text, and
    // startBackgroundRead refuses them with false.
    void onlyHttpAddressesAreFetched()
    {
        QCOMPARE(HttpGetText(u"file:///etc/hostname"_s), QString());
        QCOMPARE(HttpGetText(u"ftp://127.0.0.1/x"_s), QString());
        QCOMPARE(HttpGetText(QString()), QString());
        QObject receiver;
        // Fails the case should any of these reads ever call done.
        const auto never = [](const net::Response&) { QFAIL("no read may start"); };
        QVERIFY(!net::startBackgroundRead(u"file:///etc/hostname"_s, &receiver, {}, never));
        QVERIFY(!net::startBackgroundRead(u"ftp://127.0.0.1/x"_s, &receiver, {}, never));
        QVERIFY(!net::startBackgroundRead(QString(), &receiver, {}, never));
        QVERIFY(!net::startBackgroundRead(u"http://"_s, &receiver, {}, never));
    }

    // A form POST goes out as HTTP/1.0 with the fixed agent, a body in GBK and no Expect line.
    void postArrivesAsTheShopSiteExpects()
    {
        Seen seen;
        TestServer s;
        s.server.Post("/module/moduleForm.htm", [&seen](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            res.set_content(bytes("ok" + gbkEncode(u"中"_s)), "text/html");
        });
        s.start();
        const QString answer =
            HttpPostForm(s.hostAndPort(), u"/module/moduleForm.htm?_input_charset=utf-8"_s,
                         u"Content-Type: application/x-www-form-urlencoded"_s, u"title=中文&x=1"_s, false);
        // With the last argument false the GBK answer is decoded to text.
        QCOMPARE(answer, u"ok中"_s);
        std::lock_guard lock(seen.mutex);
        QCOMPARE(seen.version, std::string("HTTP/1.0"));
        QCOMPARE(seen.agent, bytes(kAgent));
        QCOMPARE(seen.contentType, std::string("application/x-www-form-urlencoded"));
        QCOMPARE(seen.contentTypes, size_t(1)); // the caller's line replaced the default
        // The form text travels as GBK bytes, while the ASCII parts are unchanged.
        QCOMPARE(seen.body, bytes("title=" + gbkEncode(u"中文"_s) + "&x=1"));
        QVERIFY(seen.expect.empty());
    }

    // Unlike a GET answer, a POST answer loses its NUL bytes: a, NUL, b, NUL comes back as ab.
    void postAnswerDecoding()
    {
        TestServer s;
        s.server.Post("/nul", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("a\0b\0", 4), "text/plain");
        });
        s.server.Post("/utf8", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("\0\xE4\xB8\xAD", 4), "text/plain");
        });
        s.server.Post("/error", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("failed", "text/plain");
        });
        s.start();
        QCOMPARE(HttpPostForm(s.hostAndPort(), u"/nul"_s, QString(), QString(), false), u"ab"_s);
        // With true the answer is read as UTF-8, and the leading NUL is dropped.
        QCOMPARE(HttpPostForm(s.hostAndPort(), u"/utf8"_s, QString(), QString(), true), u"中"_s);
        // The body of a 500 answer still comes back.
        QCOMPARE(HttpPostForm(s.hostAndPort(), u"/error"_s, QString(), QString(), false), u"failed"_s);
    }

    void utf8BytesToText()
    {
        QCOMPARE(Utf8BytesToText(QByteArray()), QString());
        QCOMPARE(Utf8BytesToText("\xE4\xB8\xAD"), u"中"_s);
        // A byte-order mark is kept as U+FEFF rather than stripped.
        QCOMPARE(Utf8BytesToText("\xEF\xBB\xBFx"), u"\uFEFFx"_s);
        QVERIFY(Utf8BytesToText("a\xE4\xB8").startsWith(u"a\uFFFD"_s)); // cut short: not silently dropped
    }

    // Cookies set by one answer go out with later GETs and POSTs to the same host through the
    // shared jar.
    void cookiesTravelBetweenRequests()
    {
        TestServer s;
        s.server.Get("/set", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "sid=abc; Path=/");
            res.set_content("set", "text/plain");
        });
        s.server.Get("/hop", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "hop=1; Path=/");
            res.set_redirect("/whoami");
        });
        s.server.Get("/whoami", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Cookie"), "text/plain");
        });
        s.server.Post("/whoami", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Cookie"), "text/plain");
        });
        s.start();

        QCOMPARE(HttpGetText(s.base() + u"/set"_s), u"set"_s);
        QCOMPARE(CookieJar::instance().cookieHeaderFor(QUrl(s.base() + u"/"_s)), QByteArray("sid=abc"));
        QCOMPARE(HttpGetText(s.base() + u"/whoami"_s), u"sid=abc"_s);
        QCOMPARE(HttpPostForm(s.hostAndPort(), u"/whoami"_s, QString(), QString(), false), u"sid=abc"_s);

        // Set by a redirecting answer, sent with the very next hop and kept afterwards.
        const QString afterHop = HttpGetText(s.base() + u"/hop"_s);
        // The hop's cookie reached /whoami on the redirect itself, beside the earlier sid.
        QVERIFY2(afterHop.contains(u"hop=1"_s) && afterHop.contains(u"sid=abc"_s), qPrintable(afterHop));
        QVERIFY(CookieJar::instance().cookieHeaderFor(QUrl(s.base() + u"/"_s)).contains("hop=1"));
    }

    // Requests sent together: answers in the order asked, never more under way than allowed,
    // each with the cookies of its own jar, and what a hop sets kept in that jar.
    void togetherKeepsOrderBoundAndEachJar()
    {
        std::mutex mutex;
        std::condition_variable changed;
        int underWay = 0;
        int most = 0;
        TestServer s;
        // Eight server threads let more than three requests run at once, so a client exceeding its
        // bound would be observed.
        s.server.new_task_queue = [] { return new httplib::ThreadPool(8); };
        s.server.Get("/n", [&](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex);
            // most keeps the peak number of handlers running together.
            most = std::max(most, ++underWay);
            changed.notify_all();
            // Holds the answer a moment for the others to arrive, so that a client sending
            // more than allowed would be seen doing it.
            changed.wait_for(lock, 200ms, [&] { return underWay >= 3; });
            --underWay;
            // Each answer sets last to its own index, which lands in whichever jar its request
            // used.
            res.set_header("Set-Cookie", "last=" + req.get_param_value("i") + "; Path=/");
            res.set_content(req.get_param_value("i") + "|" + req.get_header_value("Cookie"), "text/plain");
        });
        s.start();

        CookieJar own;
        own.storeFromResponse(QUrl(s.base() + u"/"_s), {"who=own; Path=/"});
        QList<net::Request> requests;
        for (int i = 0; i < 7; ++i) {
            net::Request r = textGetRequest(s.base() + u"/n?i=%1"_s.arg(i));
            // Only the seventh request uses its own jar; the others pass nullptr and, as the
            // checks below show, use the program-wide jar.
            r.cookieJar = i == 6 ? &own : nullptr;
            requests.append(r);
        }
        // Seven requests, at most three under way; answers come back in the order asked.
        const QList<net::Response> answers = net::performTogether(requests, 3);
        QCOMPARE(answers.size(), 7);
        for (int i = 0; i < 6; ++i) {
            QVERIFY(answers.at(i).completed);
            QVERIFY(answers.at(i).body.startsWith(QByteArray::number(i) + '|'));
            QVERIFY(!answers.at(i).body.contains("who=own"));
        }
        QVERIFY2(answers.at(6).body.contains("who=own"), answers.at(6).body.constData());
        QVERIFY(most <= 3);
        // Six requests stored last in the shared jar, and which one wins depends on finishing
        // order, so only the prefix is checked.
        QVERIFY(CookieJar::instance().cookieHeaderFor(QUrl(s.base() + u"/"_s)).startsWith("last="));
        // The separate jar holds last=6 from the one request that used it.
        QCOMPARE(own.cookieHeaderFor(QUrl(s.base() + u"/"_s)).contains("last=6"), true);
    }

    // A cookie put into the jar directly goes out just like one that came from a response.
    void cookiesAreSentAsTheJarHoldsThem()
    {
        Seen seen;
        TestServer s;
        seen.serveLookOn(s.server);
        s.start();
        QNetworkCookie login("cookie2", "logged-in");
        // The domain is the bare address, matching the host the test server answers on.
        login.setDomain(u"127.0.0.1"_s);
        login.setPath(u"/"_s);
        CookieJar::instance().insertCookie(login); // as the login window's browser would
        QCOMPARE(HttpGetText(s.base() + u"/look"_s), u"ok"_s);
        std::lock_guard lock(seen.mutex);
        QCOMPARE(seen.cookie, std::string("cookie2=logged-in"));
    }

    // HttpGetText keeps the UI thread's events running while it waits. The server answers fired
    // only after a zero-delay timer has run, and that timer makes a nested request of its own.
    void windowEventsRunDuringARequest()
    {
        Gate timerRan;
        TestServer s;
        s.server.Get("/slow", [&timerRan](const httplib::Request&, httplib::Response& res) {
            // Answers only after the UI thread has handled its timer, or gives up.
            res.set_content(timerRan.wait(10s) ? "fired" : "never", "text/plain");
        });
        s.server.Get("/inner", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("inner", "text/plain");
        });
        s.start();
        // Frees the server's wait when the case ends, however it ends.
        const auto release = qScopeGuard([&] { timerRan.open(); });

        QString nested;
        bool onUiThread = false;
        QTimer::singleShot(0, this, [&] {
            onUiThread = QThread::currentThread() == thread();
            nested = HttpGetText(s.base() + u"/inner"_s); // a handler may even make its own request
            timerRan.open();
        });
        // This call cannot return fired unless the timer ran during it.
        QCOMPARE(HttpGetText(s.base() + u"/slow"_s), u"fired"_s);
        QVERIFY(onUiThread);
        QCOMPARE(nested, u"inner"_s);
    }

    // A server that accepts and never writes: both helpers give empty text once the idle timeout
    // passes.
    void peerThatNeverAnswersEndsAtIdleTimeout()
    {
        const testsupport::ScopedNetLimits tight(tightLimits());
        QTcpServer silent; // the connection is accepted, and nothing is ever written
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QCOMPARE(HttpGetText(u"http://127.0.0.1:%1/"_s.arg(silent.serverPort())), QString());
        QCOMPARE(HttpPostForm(u"127.0.0.1:%1"_s.arg(silent.serverPort()), u"/"_s, QString(), u"a"_s, false),
                 QString());
    }

    // The peer sends one byte every 100 ms, far under the required speed, so the client must give
    // up partway and keep what came.
    void tricklingPeerEndsWithWhatArrived()
    {
        net::Limits limits = tightLimits();
        limits.lowSpeedBytes = 100; // far more than the peer sends
        const testsupport::ScopedNetLimits tight(limits);
        // The peer gives up by itself only after far longer than the idle rule allows, and
        // then ends its answer properly: a client that waits for that has not applied the rule.
        constexpr int kPeerGivesUpAfter = 200;
        // Set by the server's completion callback: ClientLeft means the client closed before the
        // answer ended.
        enum Ending
        {
            Running,
            AnswerComplete,
            ClientLeft
        };
        std::atomic_int ending{Running};
        Gate stop;
        TestServer s;
        s.server.Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "text/plain",
                [&stop](size_t offset, httplib::DataSink& sink) {
                    if (offset >= size_t(kPeerGivesUpAfter)) {
                        sink.done();
                        return true;
                    }
                    // One byte per call, then a pause of up to 100 ms; returning false ends the
                    // answer.
                    return sink.write("x", 1) && !stop.wait(100ms);
                },
                [&ending](bool complete) { ending = complete ? AnswerComplete : ClientLeft; });
        });
        s.start();
        const auto release = qScopeGuard([&] { stop.open(); });
        const QString text = HttpGetText(s.base() + u"/trickle"_s);
        QVERIFY(!text.isEmpty());
        QCOMPARE(text, QString(text.size(), u'x'));
        QVERIFY2(text.size() < kPeerGivesUpAfter, "the whole trickle was waited for");
        // The server must see the client leave, not a finished answer.
        QTRY_COMPARE_WITH_TIMEOUT(ending.load(), int(ClientLeft), 20000);
    }

    // 20 bytes a second passes the idle rule for as long as the peer likes; the deadline ends
    // it, for the requests of the window and the background reads alike.
    void tricklingPeerEndsByTheDeadline()
    {
        net::Limits limits = tightLimits();
        limits.idleTimeout = 2000ms;
        limits.lowSpeedBytes = 8; // well under the trickle: only the deadline can end it
        limits.pageDeadline = 1500ms;
        limits.pictureDeadline = 1500ms;
        const testsupport::ScopedNetLimits tight(limits);
        constexpr int kPeerGivesUpAfter = 100'000; // over an hour and a half at this rate
        std::atomic_int left{0};
        Gate stop;
        TestServer s;
        s.server.Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "text/plain",
                [&stop](size_t offset, httplib::DataSink& sink) {
                    if (offset >= size_t(kPeerGivesUpAfter)) {
                        sink.done();
                        return true;
                    }
                    return sink.write("x", 1) && !stop.wait(50ms);
                },
                [&left](bool complete) {
                    // Counts each answer the client abandoned: one for HttpGetText, then a second
                    // for the background read.
                    if (!complete)
                        ++left;
                });
        });
        s.start();
        const auto release = qScopeGuard([&] { stop.open(); });

        HttpOutcome outcome;
        const QString text = HttpGetText(s.base() + u"/trickle"_s, QString(), &outcome);
        QVERIFY(!outcome.completed);
        // Ending by the deadline shows as this error text.
        QCOMPARE(outcome.errorText, u"the request took longer than allowed"_s);
        QCOMPARE(text, QString(text.size(), u'x'));
        QVERIFY(text.size() < kPeerGivesUpAfter);
        // The client's departure reaches the server.
        QTRY_COMPARE_WITH_TIMEOUT(left.load(), 1, 20000);

        QObject receiver;
        std::optional<net::Response> read;
        // Both deadlines are 1500 ms, so the background read is cut off the same way.
        QVERIFY(net::startBackgroundRead(s.base() + u"/trickle"_s, &receiver, {},
                                         [&read](const net::Response& r) { read = r; }));
        QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 20000);
        QVERIFY(!read->completed);
        QVERIFY(read->body.size() < kPeerGivesUpAfter);
        QTRY_COMPARE_WITH_TIMEOUT(left.load(), 2, 20000);
    }

    // The same GET as HttpGetText, off the UI thread, with what it got and how it went.
    void getTextInBackgroundSendsTheSameRequest()
    {
        std::mutex mutex;
        std::vector<std::string> seen;
        TestServer s;
        s.server.Get("/page", [&](const httplib::Request& req, httplib::Response& res) {
            std::string headers;
            for (const auto& [name, value] : req.headers) {
                // The address and port entries that httplib puts among the headers are left out,
                // as they vary between connections.
                if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
                    name != "LOCAL_PORT")
                    headers += name + ": " + value + "\n";
            }
            {
                std::lock_guard lock(mutex);
                seen.push_back(req.target + "\n" + headers);
            }
            // Both calls must decode these bytes to the same text.
            res.set_content("\xD6\xD0", "text/html");
        });
        s.start();
        // A raw space in the query checks that both calls escape the address alike.
        const QString address = s.base() + u"/page?a=1 2"_s;
        QCOMPARE(HttpGetText(address), u"中"_s);

        QObject receiver;
        std::optional<std::pair<QString, HttpOutcome>> got;
        QVERIFY(HttpGetTextInBackground(
            address, &receiver, [&got](const QString& text, const HttpOutcome& o) { got.emplace(text, o); }));
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 20000);
        QCOMPARE(got->first, u"中"_s);
        QVERIFY(got->second.completed);
        QCOMPARE(got->second.status, 200L);
        std::lock_guard lock(mutex);
        QCOMPARE(seen.size(), size_t(2));
        // The second request, from the background call, matches the first in target and every
        // header.
        QCOMPARE(QByteArray::fromStdString(seen[1]), QByteArray::fromStdString(seen[0]));
    }

    // An answer that never ends is cut at maxBodyBytes: 256 KiB is 16 blocks of 16 KiB, and
    // exactly that much comes back.
    void endlessAnswerIsCutAtTheCap()
    {
        net::Limits limits = tightLimits();
        limits.maxBodyBytes = 256 * 1024;
        const testsupport::ScopedNetLimits tight(limits);
        std::atomic_bool stop{false};
        TestServer s;
        s.server.Get("/endless", [&stop](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [&stop](size_t, httplib::DataSink& sink) {
                static const std::string block(16 * 1024, 'z');
                return !stop.load() && sink.write(block.data(), block.size());
            });
        });
        s.start();
        // Stops the provider once the case ends, so the server thread can finish.
        const auto release = qScopeGuard([&] { stop.store(true); });
        QCOMPARE(HttpGetText(s.base() + u"/endless"_s).size(), 256 * 1024);
    }

    // An answer may fill the cap exactly; one byte more is cut there and fails.
    void answerUpToTheCap_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("completed");
        // The same 64 KiB cap is set below.
        constexpr int cap = 64 * 1024;
        QTest::newRow("one byte under") << cap - 1 << false << true;
        QTest::newRow("exactly the cap") << cap << false << true;
        QTest::newRow("exactly the cap, chunked") << cap << true << true;
        QTest::newRow("one byte over") << cap + 1 << false << false;
        QTest::newRow("one byte over, chunked") << cap + 1 << true << false;
    }
    void answerUpToTheCap()
    {
        QFETCH(int, size);
        QFETCH(bool, chunked);
        QFETCH(bool, completed);
        net::Limits limits = tightLimits();
        limits.maxBodyBytes = 64 * 1024;
        const testsupport::ScopedNetLimits tight(limits);
        const std::string body(size_t(size), 'c');
        TestServer s;
        s.server.Get("/answer", [&body, chunked](const httplib::Request&, httplib::Response& res) {
            if (!chunked) {
                res.set_content(body, "text/plain");
                return;
            }
            res.set_chunked_content_provider("text/plain", [&body](size_t offset, httplib::DataSink& sink) {
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                // Chunks of at most 4096 bytes: 16 full chunks fill 65536 bytes exactly, and one
                // byte over needs a 17th.
                return sink.write(body.data() + offset, std::min<size_t>(4096, body.size() - offset));
            });
        });
        s.start();
        net::Request request;
        request.url = (s.base() + u"/answer"_s).toLatin1();
        const net::Response response = net::perform(request);
        QCOMPARE(response.completed, completed);
        // The body never exceeds the cap: of 65537 bytes only 65536 are kept.
        QCOMPARE(response.body.size(), std::min<qsizetype>(size, limits.maxBodyBytes));
        // Status is checked only when the answer completed.
        if (completed)
            QCOMPARE(response.status, 200L);
    }

    // A form POST answered by a redirect, as the target sees the next hop: 301, 302 and 303
    // go on as a GET without the body and its lines, 307 repeats the POST as it was.
    void redirectedPostAtTheTarget_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("301") << 301 << "GET"_ba << QByteArray() << QByteArray();
        QTest::newRow("302") << 302 << "GET"_ba << QByteArray() << QByteArray();
        QTest::newRow("303") << 303 << "GET"_ba << QByteArray() << QByteArray();
        QTest::newRow("307") << 307 << "POST"_ba
                             << "a=1&b=2"_ba
                             << "application/x-www-form-urlencoded"_ba;
    }
    void redirectedPostAtTheTarget()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        std::mutex mutex;
        QList<QByteArray> formHits, targetHits; // "METHOD body|content type"
        const auto record = [&mutex](QList<QByteArray>& hits, const httplib::Request& req) {
            std::lock_guard lock(mutex);
            hits.append(QByteArray::fromStdString(req.method + ' ' + req.body + '|' +
                                                  req.get_header_value("Content-Type")));
        };
        TestServer s;
        s.server.Post("/form", [&, status](const httplib::Request& req, httplib::Response& res) {
            record(formHits, req);
            // Answers with the status under test, pointing at /target.
            res.set_redirect("/target", status);
        });
        const auto target = [&](const httplib::Request& req, httplib::Response& res) {
            record(targetHits, req);
            res.set_content("at target", "text/plain");
        };
        s.server.Get("/target", target);
        s.server.Post("/target", target);
        s.start();
        const QString answer =
            HttpPostForm(s.hostAndPort(), u"/form"_s, u"Content-Type: application/x-www-form-urlencoded"_s,
                         u"a=1&b=2"_s, false);
        // The caller gets the target's answer whichever redirect was used.
        QCOMPARE(answer, u"at target"_s);
        std::lock_guard lock(mutex);
        QCOMPARE(formHits, QList<QByteArray>{"POST a=1&b=2|application/x-www-form-urlencoded"_ba});
        QCOMPARE(targetHits, QList<QByteArray>{method + ' ' + body + '|' + contentType});
    }

    // With maxRedirects at 3 the loop is requested 4 times, the first request plus three hops, and
    // the call then gives empty text.
    void redirectLoopEndsAfterTheLimit()
    {
        const testsupport::ScopedNetLimits tight(tightLimits());
        std::atomic_int hits{0};
        TestServer s;
        s.server.Get("/loop", [&hits](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content("moved", "text/plain");
            res.set_redirect("/loop");
        });
        s.server.Get("/away", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("not followed", "text/plain");
            // A redirect to a file address is not followed; the redirecting answer's own body
            // comes back instead.
            res.set_redirect("file:///etc/hostname");
        });
        s.start();
        QCOMPARE(HttpGetText(s.base() + u"/loop"_s), QString());
        QCOMPARE(hits.load(), tightLimits().maxRedirects + 1);
        QCOMPARE(HttpGetText(s.base() + u"/away"_s), u"not followed"_s);
    }

    // A background read reports progress on the UI thread and delivers done once, with the full
    // body and the status text.
    void backgroundReadDeliversOneDone()
    {
        const QByteArray payload(100 * 1024, 'p');
        TestServer s;
        // A Cookie line would turn the answer into a 400, which the statusText check below would
        // catch.
        s.server.Get("/file", [&payload](const httplib::Request& req, httplib::Response& res) {
            if (req.has_header("Cookie"))
                res.status = 400;
            res.set_content(bytes(payload), "application/octet-stream");
        });
        s.start();
        CookieJar::instance().storeFromResponse(QUrl(s.base()), {"sid=abc"}); // not for background reads

        QObject receiver;
        int doneCount = 0;
        net::Response result;
        bool doneOnUiThread = false;
        qint64 lastReceived = -1;
        QVERIFY(net::startBackgroundRead(
            s.base() + u"/file"_s, &receiver,
            [&](qint64 received, qint64) {
                QCOMPARE(QThread::currentThread(), thread());
                lastReceived = received;
            },
            [&](const net::Response& r) {
                ++doneCount;
                result = r;
                doneOnUiThread = QThread::currentThread() == thread();
            }));
        QTRY_COMPARE(doneCount, 1);
        QVERIFY(doneOnUiThread);
        QVERIFY(result.completed);
        QCOMPARE(result.statusText, u"200 OK"_s);
        QCOMPARE(result.body, payload);
        // The last progress call has counted every byte.
        QCOMPARE(lastReceived, payload.size());

        // A later read's completion arrives after anything the first could still have sent.
        int laterDone = 0;
        QVERIFY(net::startBackgroundRead(s.base() + u"/file"_s, &receiver, {},
                                         [&](const net::Response&) { ++laterDone; }));
        QTRY_COMPARE(laterDone, 1);
        // doneCount stays at 1, so the first read sent no second done.
        QCOMPARE(doneCount, 1);
    }

    // On failure done still arrives once, with completed false and nothing else filled.
    void backgroundReadOfUnreachableHostFails()
    {
        QObject receiver;
        int doneCount = 0;
        net::Response result;
        // Starts true so the check below shows that done really overwrote it.
        result.completed = true;
        QVERIFY(net::startBackgroundRead(u"http://127.0.0.1:%1/x"_s.arg(unusedPort()), &receiver, {},
                                         [&](const net::Response& r) {
                                             ++doneCount;
                                             result = r;
                                         }));
        QTRY_COMPARE(doneCount, 1);
        QVERIFY(!result.completed);
        QVERIFY(result.statusText.isEmpty());
        QVERIFY(result.body.isEmpty());
    }

    // A read whose receiver is destroyed before the answer arrives never calls done.
    void destroyedReceiverGetsNothing()
    {
        Gate answer;
        TestServer s;
        s.server.Get("/held", [&answer](const httplib::Request&, httplib::Response& res) {
            answer.wait(10s);
            res.set_content("late", "text/plain");
        });
        s.server.Get("/quick", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("quick", "text/plain");
        });
        s.start();
        const auto release = qScopeGuard([&] { answer.open(); });

        int goneDone = 0;
        auto* gone = new QObject;
        QVERIFY(net::startBackgroundRead(s.base() + u"/held"_s, gone, {},
                                         [&](const net::Response&) { ++goneDone; }));
        // The receiver goes first, then the server is released, so the held answer arrives after
        // the receiver is gone.
        delete gone;
        answer.open();

        QObject receiver;
        int done = 0;
        QVERIFY(net::startBackgroundRead(s.base() + u"/quick"_s, &receiver, {},
                                         [&](const net::Response&) { ++done; }));
        QTRY_COMPARE(done, 1);
        net::shutdownBackgroundReads(); // joins the cancelled read too
        // Delivers any queued done calls, so a stray one would be counted now.
        QCoreApplication::processEvents();
        QCOMPARE(goneDone, 0);
    }

    // shutdownBackgroundReads ends a read still waiting on its peer, and done is never delivered
    // for it.
    void shutdownCancelsAndJoins()
    {
        Gate answer;
        TestServer s;
        s.server.Get("/held", [&answer](const httplib::Request&, httplib::Response& res) {
            answer.wait(10s);
            res.set_content("late", "text/plain");
        });
        s.start();
        const auto release = qScopeGuard([&] { answer.open(); });

        QObject receiver;
        int done = 0;
        QVERIFY(net::startBackgroundRead(s.base() + u"/held"_s, &receiver, {},
                                         [&](const net::Response&) { ++done; }));
        net::shutdownBackgroundReads(); // returns although the peer has not answered
        QCoreApplication::processEvents();
        // Even after queued events are handled, the cancelled read has delivered nothing.
        QCOMPARE(done, 0);
    }

    // Last on purpose: once the application has been told to quit, event loops no longer run
    // in this process.
    void requestWhileTheApplicationQuits()
    {
        TestServer s;
        s.server.Get("/plain", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("still answered", "text/plain");
        });
        s.start();
        // Exit is requested before the call, yet HttpGetText must still return the answer.
        QCoreApplication::exit(0);
        QCOMPARE(HttpGetText(s.base() + u"/plain"_s), u"still answered"_s);
    }
};

// Runs the cases under a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestHttp)
#include "test_http.moc"
