// The report of a run over several shops as the file a spreadsheet opens.
#include "shops/report.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using shops::Outcome;
using shops::Row;

Q_DECLARE_METATYPE(QList<shops::Row>)

namespace {

// Fixed start time from which the saved report's name is built to the second: 2024-03-05 07:08:09
// gives report-20240305-070809.csv, and a row with it as its start shows 2024-03-05 07:08:09.
const QDateTime kStart(QDate(2024, 3, 5), QTime(7, 8, 9));
// The UTF-8 byte order mark, which reportCsv must put before the header, so every expected output
// in the csv test begins with it.
const QByteArray kBom = "\xEF\xBB\xBF";
// The header line is expected even when there are no shops; every line, the last included, ends in
// CRLF.
const QByteArray kHeader = u"店铺,版本,结果,步骤,原因,备份文件,开始时间,结束时间\r\n"_s.toUtf8();

// Builds a basic-edition row with only these fields set; its backup file and times stay empty and
// so give empty columns.
Row row(const QString& nick, Outcome outcome, const QString& step = {}, const QString& reason = {})
{
    Row r;
    r.nick = nick;
    r.edition = Edition::Basic;
    r.outcome = outcome;
    r.step = step;
    r.reason = reason;
    return r;
}

} // namespace

class TestReport : public QObject
{
    Q_OBJECT

private slots:
    // Each case gives the data lines expected after the mark and header. A step shows only for
    // failed and running rows, not for done or skipped ones, and an invalid time leaves its column
    // empty.
    void csv_data()
    {
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<QString>("lines"); // after the header

        QTest::newRow("no shops") << QList<Row>() << QString();

        Row done = row(u"多店1号"_s, Outcome::Done, u"正在发布站点"_s);
        done.backupFile = u"/data/backups/a.json"_s;
        done.started = kStart;
        done.ended = kStart.addSecs(3);
        QTest::newRow("done: Chinese intact, no step")
            << QList<Row>{done}
            << u"多店1号,旺铺基础版,完成,,,/data/backups/a.json,2024-03-05 07:08:09,2024-03-05 07:08:12\r\n"_s;

        // The reason holds commas and so is wrapped in quotes; the step has none and stays bare.
        QTest::newRow("failed: the step and the reason")
            << QList<Row>{row(u"多店2号"_s, Outcome::Failed, u"装修自定义模板"_s,
                              u"装修自定义模板失败,店铺未发布,请重试!"_s)}
            << u"多店2号,旺铺基础版,失败,装修自定义模板,\"装修自定义模板失败,店铺未发布,请重试!\",,,\r\n"_s;

        QTest::newRow("skipped: no step")
            << QList<Row>{row(u"a"_s, Outcome::Skipped, u"正在备份当前装修"_s, u"需重新登录"_s)}
            << u"a,旺铺基础版,跳过,,需重新登录,,,\r\n"_s;

        QTest::newRow("not started") << QList<Row>{row(u"a"_s, Outcome::NotStarted)}
                                     << u"a,旺铺基础版,未开始,,,,,\r\n"_s;

        // A quote in a field is doubled and the field quoted; CRLF and LF inside quotes are kept
        // as they are, not turned into separators.
        QTest::newRow("quote, comma and newline quoted")
            << QList<Row>{row(u"say \"hi\""_s, Outcome::Skipped, {}, u"one, two\r\nthree\nfour"_s)}
            << u"\"say \"\"hi\"\"\",旺铺基础版,跳过,,\"one, two\r\nthree\nfour\",,,\r\n"_s;

        // A running row keeps its step, unlike the done and skipped rows above.
        Row none = row(u"b"_s, Outcome::Running, u"正在装修店招"_s);
        none.edition = Edition::Professional;
        QTest::newRow("two rows, one under way")
            << QList<Row>{none, row(u"c"_s, Outcome::NotStarted)}
            << u"b,旺铺专业版,进行中,正在装修店招,,,,\r\nc,旺铺基础版,未开始,,,,,\r\n"_s;
    }

    void csv()
    {
        QFETCH(QList<Row>, rows);
        QFETCH(QString, lines);
        // Compared byte for byte, so the encoding, the quoting and the line endings all count.
        QCOMPARE(shops::reportCsv(rows), kBom + kHeader + lines.toUtf8());
    }

    void savedWholeAndOwnerOnly()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + u"/reports"_s;
        const QList<Row> rows{row(u"多店1号"_s, Outcome::Done)};
        QString error;
        const QString first = shops::saveReport(rows, kStart, folder, &error);
        QVERIFY2(!first.isEmpty(), qPrintable(error));
        QCOMPARE(first, folder + u"/report-20240305-070809.csv"_s);
        QFile file(first);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), shops::reportCsv(rows));
        // The current user's bits are masked out because Qt reports them beside the owner's; what
        // remains must be exactly owner read and write, with nothing for group or others.
        QCOMPARE(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // A second report of the same second gets a name of its own; the first stays.
        const QString second = shops::saveReport({}, kStart, folder);
        // A name already taken in the same second gets a "-1" suffix, and the first file is left
        // in place.
        QCOMPARE(second, folder + u"/report-20240305-070809-1.csv"_s);
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
    }

    void unwritableFolderSaysWhy()
    {
        QTemporaryDir dir;
        QFile blocker(dir.path() + u"/reports"_s);
        // A plain file where the folder should be makes the save fail, which must give an empty
        // path and a reason.
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder would be
        blocker.close();
        QString error;
        QVERIFY(shops::saveReport({}, kStart, blocker.fileName(), &error).isEmpty());
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestReport)
#include "test_report.moc"
