// Every seed and every kept reproducer of fuzz/ through its target, in the ordinary build (and
// under the sanitizers with scripts/test --sanitize): a finding once fixed stays fixed.
#include "targets.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

using FuzzFunction = void (*)(const uint8_t*, size_t);
Q_DECLARE_METATYPE(FuzzFunction)

class TestFuzzReplay : public QObject
{
    Q_OBJECT
private slots:
    void everyKeptInputPasses_data();
    void everyKeptInputPasses();
};

void TestFuzzReplay::everyKeptInputPasses_data()
{
    QTest::addColumn<FuzzFunction>("target");
    QTest::addColumn<QString>("file");
    const std::pair<const char*, FuzzFunction> targets[] = {
        {"textbetween", fuzzTextBetween},
        {"percentdecode", fuzzPercentDecode},
        {"recordlist", fuzzRecordList},
        {"gbkstream", fuzzGbkStream},
        {"shoppage", fuzzShopPage},
        {"categories", fuzzCategories},
        {"feed", fuzzFeed},
        {"signature", fuzzSignature},
        {"backupfile", fuzzBackupFile},
        {"sitepages", fuzzSitePages},
        {"helpermessage", fuzzHelperMessage},
    };
    int seeds = 0;
    for (const auto& [name, function] : targets) {
        for (const char* kind : {"corpus", "regressions"}) {
            const QDir dir(QStringLiteral(ORDALO_FUZZ_DIR "/%1/%2")
                               .arg(QLatin1StringView(kind), QLatin1StringView(name)));
            for (const QString& entry : dir.entryList(QDir::Files, QDir::Name)) {
                QTest::addRow("%s/%s/%s", kind, name, qPrintable(entry)) << function << dir.filePath(entry);
                ++seeds;
            }
        }
    }
    if (seeds == 0)
        qFatal("no fuzz inputs under %s", ORDALO_FUZZ_DIR);
}

void TestFuzzReplay::everyKeptInputPasses()
{
    QFETCH(FuzzFunction, target);
    QFETCH(QString, file);
    QFile f(file);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
    const QByteArray bytes = f.readAll();
    // A broken invariant aborts inside the target, which fails this test with the file's name
    // in the log.
    target(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
}

QTEST_GUILESS_MAIN(TestFuzzReplay)
#include "test_fuzz_replay.moc"
