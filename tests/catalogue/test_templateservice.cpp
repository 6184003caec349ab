#include "catalogue/templateservice.h"

#include "net/codepage.h"
#include "support/overrides.h"
#include "support/testserver.h"

#include <QMutex>
#include <QTest>

using namespace Qt::StringLiterals;

// The settings override sits in an optional so that initTestCase can build it once and
// cleanupTestCase can drop it after the last slot; slots that layer their own ScopedSettings start
// from it through m_settings.
class TestTemplateService : public QObject
{
    Q_OBJECT

    std::optional<testsupport::ScopedSettings> m_settings;

private slots:
    void initTestCase()
    {
        // The host is given with its own port 8080 so the addresses can show that this port is
        // ignored: only templateServiceApiPort, 90 here, reaches the URL.
        toolkit::Settings& settings = m_settings.emplace(toolkit::Settings::defaults()).settings();
        settings.templateServiceHost = u"tpl.example.com:8080"_s;
        settings.templateServiceApiPort = 90;
    }

    void cleanupTestCase() { m_settings.reset(); }

    void addresses()
    {
        // The paths keep their mixed "/Api" and "/api" casing exactly; requestsGoOutAsWritten
        // checks the same strings as they arrive at a server.
        const QString base = u"http://tpl.example.com:90"_s;
        QCOMPARE(recommendedTemplatesAddress(), base + "/Api/User/GovermentTemplate.aspx"_L1);
        QCOMPARE(templateListAddress(3), base + "/api/User/TemplateList.aspx?templateclass=3"_L1);
        // Ids go into the query as plain decimals, keeping the sign of a negative id and with no
        // 16-bit limit, as 40000 shows.
        QCOMPARE(templateDetailAddress(-5), base + "/api/User/Templatedetail.aspx?templateid=-5"_L1);
        QCOMPARE(templateDetailAddress(40000), base + "/api/User/Templatedetail.aspx?templateid=40000"_L1);
        QCOMPARE(customTemplatePageAddress(), base + "/Api/User/DefineTemplatePage.aspx"_L1);
        QCOMPARE(templateFeedbackAddress(7), base + "/Api/User/FeedBackTemplate.aspx?templateid=7"_L1);
    }

    void recommendedRecords_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QList<RecommendedTemplate>>("records");
        // Builds a record with only the name and the small picture set; the big picture and view
        // address stay empty.
        const auto rec = [](const char16_t* name, const char16_t* small) {
            return RecommendedTemplate{QString::fromUtf16(name), QString::fromUtf16(small), {}, {}};
        };
        QTest::newRow("empty") << QString() << QList<RecommendedTemplate>{};
        QTest::newRow("no marker") << u"<templatename>a</templatename>"_s << QList<RecommendedTemplate>{};
        // Text before the first <item> belongs to no record, so the name x is lost and the single
        // record holds only the small picture.
        QTest::newRow("before the first item is dropped")
            << u"<templatename>x</templatename><item><smallpicture>s</smallpicture>"_s
            << QList<RecommendedTemplate>{rec(u"", u"s")};
        // Every <item> opens a record, even one closed at once by the next marker, so two markers
        // in a row give two records.
        QTest::newRow("two markers in a row") << u"<item><item><templatename>b</templatename>"_s
                                              << QList<RecommendedTemplate>{rec(u"", u""), rec(u"b", u"")};
        // An element counts only when its closing tag lies before the next <item>: the first
        // record's open smallpicture yields nothing, and its s is not carried into any record.
        QTest::newRow("unclosed element") << u"<item><smallpicture>s<item><smallpicture>t</smallpicture>"_s
                                          << QList<RecommendedTemplate>{rec(u"", u""), rec(u"", u"t")};
        // Within one record the first matching element gives the value, and later duplicates are
        // skipped.
        QTest::newRow("first occurrence wins")
            << u"<item><templatename>one</templatename><templatename>two</templatename>"_s
            << QList<RecommendedTemplate>{rec(u"one", u"")};
        QTest::newRow("tags are case-sensitive")
            << u"<item><TemplateName>a</TemplateName>"_s << QList<RecommendedTemplate>{rec(u"", u"")};
        // Only the bare opening tag matches, so an opening tag with attributes is not found at
        // all.
        QTest::newRow("attributes hide a tag")
            << u"<item><templatename a=\"1\">a</templatename>"_s << QList<RecommendedTemplate>{rec(u"", u"")};
        // The value is kept as written, with no trimming of spaces or line breaks and no decoding
        // of entities.
        QTest::newRow("verbatim value") << u"<item><templatename> A&amp;B\r\n</templatename>"_s
                                        << QList<RecommendedTemplate>{rec(u" A&amp;B\r\n", u"")};
        QTest::newRow("all four") << u"<item><templatename>n</templatename><smallpicture>s</smallpicture>"
                                     u"<bigpicture>b</bigpicture><templateviewurl>v</templateviewurl>"_s
                                  << QList<RecommendedTemplate>{{u"n"_s, u"s"_s, u"b"_s, u"v"_s}};
    }

    void recommendedRecords()
    {
        QFETCH(QString, answer);
        QFETCH(QList<RecommendedTemplate>, records);
        QCOMPARE(readRecommendedTemplates(answer), records);
    }

    void templateId_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("id");
        QTest::newRow("digits") << u"123"_s << 123;
        QTest::newRow("beyond 16 bits") << u"70000"_s << 70000;
        QTest::newRow("negative") << u"-5"_s << -5;
        // Surrounding line breaks are trimmed before the number is read.
        QTest::newRow("line breaks around") << u"\r\n42\r\n"_s << 42;
        // Any text that is not a whole int reads as 0, so 0 also stands for no id.
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("letters") << u"abc"_s << 0;
        QTest::newRow("fraction") << u"1.5"_s << 0;
        // One past the int maximum gives 0 rather than wrapping to a negative id; the next row
        // shows that the maximum itself is read.
        QTest::newRow("beyond 32 bits") << u"2147483648"_s << 0;
        QTest::newRow("largest") << u"2147483647"_s << 2147483647;
    }

    void templateId()
    {
        QFETCH(QString, text);
        QFETCH(int, id);
        QCOMPARE(readTemplateId(text), id);
    }

    void templateList()
    {
        // Splits the same way as the recommended list: the head name before the first item is
        // dropped, a non-numeric templateid reads as 0, and the trailing bare <item> becomes an
        // entry with an empty name and id 0.
        const QList<TemplateListEntry> entries =
            readTemplateList(u"<templatename>head</templatename><item><templatename>甲</"
                             u"templatename><templateid>9</templateid>"
                             u"<item><templatename>乙</templatename><templateid>x</templateid><item>"_s);
        QCOMPARE(entries, (QList<TemplateListEntry>{{u"甲"_s, 9}, {u"乙"_s, 0}, {QString(), 0}}));
    }

    // An answer of millions of records gives the first kMaxTemplateListEntries of them.
    void hugeListStopsAtTheCap()
    {
        // Builds cap + 1 full records numbered from 1, so exactly one full record lies past the
        // cap.
        const qsizetype cap = kMaxTemplateListEntries;
        std::string answer;
        for (qsizetype i = 1; i <= cap + 1; ++i)
            answer += "<item><templatename>t" + std::to_string(i) + "</templatename><templateid>" +
                      std::to_string(i) + "</templateid>";
        // About 30 MB, under the answer size limit, so all of it arrives.
        for (int i = 0; i < 5'000'000; ++i)
            answer += "<item>";
        // The padded answer fits the body limit, so a shorter list can only come from the entry
        // cap and not from a cut body.
        QVERIFY(qint64(answer.size()) <= net::limits().maxBodyBytes);

        TestServer server;
        // The handler serves answer by reference from the server's thread; answer is declared
        // before server, so it is destroyed after it.
        server.server.Get("/api/User/TemplateList.aspx",
                          [&answer](const httplib::Request&, httplib::Response& res) {
                              res.set_content(answer, "text/xml");
                          });
        server.start();
        // Laid over the shared settings and undone when scoped leaves the slot, so initTestCase's
        // host and port return for later slots.
        testsupport::ScopedSettings scoped(m_settings->settings());
        scoped.settings().templateServiceHost = u"127.0.0.1"_s;
        scoped.settings().templateServiceApiPort = server.port();

        // Asks for templateclass=1; the handler matches the path alone, so the query does not
        // change the answer.
        const QList<TemplateListEntry> entries = FetchTemplateList(1);
        QCOMPARE(entries.size(), cap);
        QCOMPARE(entries.first(), (TemplateListEntry{u"t1"_s, 1}));
        // The last entry kept is record number cap, so record cap + 1 and all the empty items
        // after it are dropped.
        QCOMPARE(entries.last(), (TemplateListEntry{u"t%1"_s.arg(cap), qint32(cap)}));
        // The recommended list is read the same way.
        QCOMPARE(readRecommendedTemplates(QString::fromStdString(answer)).size(), cap);
    }

    void detailIsOneDocument()
    {
        // Unlike the lists, a detail answer is read as one document: <item> markers do not split
        // it, text before the first one counts, and the first occurrence anywhere wins. So the
        // shopversion ahead of the first item is kept, and define750 after the second item is
        // still found.
        const TemplateDetailAnswer a = readTemplateDetail(
            u"<shopversion>旺铺专业版</shopversion><item><shopversion>旺铺基础版</shopversion>"
            u"<shopbanner>b&amp;c</shopbanner><define9501>d1</define9501><define9502>d2</define9502>"
            u"<item><define750>d7</define750><shopclassinfo>{\"a\":1}</shopclassinfo>"
            u"<backgroundcolor>bg</backgroundcolor><skincolor>ff0000</skincolor><bigpicture>big</bigpicture>"
            u"<templateviewurl>view</templateviewurl><ontime>2011-5-3</ontime><usecount> 12</usecount>"_s);
        // The eight values in TemplateDetail's field order; the shopbanner keeps its &amp;
        // undecoded.
        const TemplateDetail expected{u"旺铺专业版"_s, u"b&amp;c"_s,   u"d1"_s, u"d2"_s,
                                      u"d7"_s,         u"{\"a\":1}"_s, u"bg"_s, u"ff0000"_s};
        QCOMPARE(a.detail, expected);
        QCOMPARE(a.bigpicture, u"big"_s);
        QCOMPARE(a.templateviewurl, u"view"_s);
        QCOMPARE(a.ontime, u"2011-5-3"_s);
        QCOMPARE(a.usecount, u" 12"_s);
        // An empty answer gives a default-constructed answer with every field empty.
        QCOMPARE(readTemplateDetail(QString()), TemplateDetailAnswer{});
        QCOMPARE(readCustomTemplatePicture(u"<definetemplateurl>http://p/x.png</definetemplateurl>"_s),
                 u"http://p/x.png"_s);
    }

    void onTime_data()
    {
        QTest::addColumn<QString>("ontime");
        QTest::addColumn<QString>("shown");
        // Month and day are padded to two digits, giving yyyy-MM-dd.
        QTest::newRow("short") << u"2011-5-3"_s << u"2011-05-03"_s;
        // A time after a space or a T is dropped, and slashes are accepted as separators.
        QTest::newRow("slashes and time") << u"2011/05/03 10:22:00"_s << u"2011-05-03"_s;
        QTest::newRow("iso") << u"2011-05-03T10:22:00.123"_s << u"2011-05-03"_s;
        QTest::newRow("chinese") << u"2011年5月3日"_s << u"2011-05-03"_s;
        QTest::newRow("blanks") << u" 2012-12-31 "_s << u"2012-12-31"_s;
        QTest::newRow("empty") << QString() << QString();
        // When no date can be read, the date does not exist or other text follows it, the result
        // is an empty string rather than the raw input.
        QTest::newRow("no date") << u"soon"_s << QString();
        QTest::newRow("impossible day") << u"2011-2-30"_s << QString();
        QTest::newRow("trailing text") << u"2011-5-3 x"_s << QString();
    }

    void onTime()
    {
        QFETCH(QString, ontime);
        QFETCH(QString, shown);
        QCOMPARE(formatOnTime(ontime), shown);
    }

    void requestsGoOutAsWritten()
    {
        TestServer server;
        QMutex mutex;
        QStringList targets;
        // The ".*" pattern catches every GET path; the mutex guards targets because handlers run
        // on the server's threads while the slot runs on its own.
        server.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
            {
                QMutexLocker lock(&mutex);
                // req.target keeps the query string, so the ids and classes sent are compared as
                // well.
                targets.append(QString::fromStdString(req.target));
            }
            // Only the detail and custom-page paths get a body, so the recommended list and the
            // template list come back empty. The detail body is GBK-encoded, so the shop version
            // below matches only if the fetch decodes GBK.
            if (req.path == "/api/User/Templatedetail.aspx")
                res.set_content(gbkEncode(u"<shopversion>旺铺基础版</shopversion>"_s).toStdString(),
                                "text/xml");
            else if (req.path == "/Api/User/DefineTemplatePage.aspx")
                res.set_content("<definetemplateurl>http://p/d.png</definetemplateurl>", "text/xml");
        });
        server.start();
        testsupport::ScopedSettings scoped(m_settings->settings());
        toolkit::Settings& s = scoped.settings();
        // Port 1 in the host would reach nothing; the requests arrive only because the port is
        // taken from templateServiceApiPort.
        s.templateServiceHost = u"127.0.0.1:1"_s; // only the host part counts
        s.templateServiceApiPort = server.port();

        QCOMPARE(FetchTemplateDetail(-5).detail.shopversion, u"旺铺基础版"_s);
        QCOMPARE(FetchCustomTemplatePicture(), u"http://p/d.png"_s);
        QVERIFY(FetchRecommendedTemplates().isEmpty());
        QVERIFY(FetchTemplateList(2).isEmpty());
        SendTemplateFeedback(40000);

        // Locking before the read keeps any handler from appending while targets is compared.
        QMutexLocker lock(&mutex);
        // The targets arrive in call order, each with the query string that the address functions
        // build.
        QCOMPARE(targets,
                 QStringList({u"/api/User/Templatedetail.aspx?templateid=-5"_s,
                              u"/Api/User/DefineTemplatePage.aspx"_s, u"/Api/User/GovermentTemplate.aspx"_s,
                              u"/api/User/TemplateList.aspx?templateclass=2"_s,
                              u"/Api/User/FeedBackTemplate.aspx?templateid=40000"_s}));
    }
};

// Runs each private slot in declaration order, with initTestCase first and cleanupTestCase last.
QTEST_MAIN(TestTemplateService)
#include "test_templateservice.moc"
