// The book of the shops the program knows: what it writes reads back, a file that does not
// read is kept aside and never written over, and removing a shop deletes its login and
// nothing else.
#include "login/shopbook.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using shopbook::KnownShop;
using shopbook::ShopBook;

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                QFileDevice::WriteUser | QFileDevice::ExeUser;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestShopBook : public QObject
{
    Q_OBJECT

private slots:
    void whatIsSavedReadsBack()
    {
        QTemporaryDir data;
        ShopBook book(data.path());
        QCOMPARE(book.load(), ShopBook::LoadEnd::NoFile);
        std::optional<KnownShop> first = book.add();
        std::optional<KnownShop> second = book.add();
        QVERIFY(first && second && first->folder != second->folder);
        QVERIFY(ShopBook::isFolderName(first->folder));
        // Each login's folder is the owner's alone.
        QVERIFY(QFileInfo(book.profileFolder(*first)).isDir());
        QCOMPARE(QFile::permissions(book.shopFolder(first->folder)) & ~kOwnerOnly,
                 QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(data.path() + u"/shops"_s) & ~kOwnerOnly, QFileDevice::Permissions());

        first->nick = u"小鱼儿"_s;
        first->shopId = u"10001"_s;
        first->shopUrl = u"http://127.0.0.4:18086/shop10001.htm"_s;
        first->edition = Edition::Basic;
        first->lastDecorationAt = QDateTime(QDate(2026, 12, 13), QTime(9, 30, 1, 250), Qt::UTC);
        first->lastTemplate = u"极速充值(基础版)"_s;
        first->lastOutcome = u"站点发布完成!"_s;
        QVERIFY(book.update(*first));
        second->nick = u"云端数码"_s;
        second->edition = Edition::Professional;
        QVERIFY(book.update(*second));
        book.setCurrent(second->folder);
        QVERIFY(book.save());
        QCOMPARE(QFile::permissions(book.filePath()) & ~kOwnerOnly, QFileDevice::Permissions());

        ShopBook again(data.path());
        QCOMPARE(again.load(), ShopBook::LoadEnd::Read);
        QCOMPARE(again.shops(), (QList<KnownShop>{*first, *second}));
        QCOMPARE(again.current(), second->folder);
        QCOMPARE(again.findByNick(u"小鱼儿"_s)->folder, first->folder);
        QVERIFY(!again.findByNick(QString()));
        // Only a shop of the book can be the current one.
        again.setCurrent(u"s00000000"_s);
        QCOMPARE(again.current(), second->folder);
    }

    void anUnreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray head = R"({"format":"ordalo-shop-book","version":1,"shops":[)";
        QTest::newRow("not json") << QByteArray("{\"format\":\"ordalo-shop-book\",");
        QTest::newRow("another format") << QByteArray(R"({"format":"something","version":1,"shops":[]})");
        QTest::newRow("another version")
            << QByteArray(R"({"format":"ordalo-shop-book","version":2,"shops":[]})");
        // A folder the book did not make could name any folder on the disk, which remove() deletes.
        QTest::newRow("folder outside") << head + R"({"folder":"../backups","nick":"x"}]})";
        QTest::newRow("folder absolute") << head + R"({"folder":"/home","nick":"x"}]})";
        QTest::newRow("folder short") << head + R"({"folder":"s1234","nick":"x"}]})";
        QTest::newRow("no folder") << head + R"({"nick":"x"}]})";
        QTest::newRow("a shop not an object") << head + R"("s0000abcd"]})";
        QTest::newRow("two shops, one folder")
            << head + R"({"folder":"s0000abcd","nick":"a"},{"folder":"s0000abcd","nick":"b"}]})";
        QTest::newRow("huge") << QByteArray(5 << 20, ' ');
    }

    void anUnreadableFileIsKeptAside()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir data;
        ShopBook book(data.path());
        QVERIFY(writeFile(book.filePath(), bytes));
        QString problem;
        QCOMPARE(book.load(&problem), ShopBook::LoadEnd::KeptAside);
        QVERIFY(!problem.isEmpty());
        QVERIFY(book.shops().isEmpty());
        QCOMPARE(readFile(book.keptAsidePath()), bytes);
        QVERIFY(!QFile::exists(book.filePath()));
        // The next save starts a new book beside the one kept.
        QVERIFY(book.add());
        QVERIFY(book.save());
        QCOMPARE(readFile(book.keptAsidePath()), bytes);
        ShopBook again(data.path());
        QCOMPARE(again.load(), ShopBook::LoadEnd::Read);
        QCOMPARE(again.shops().size(), 1);
    }

    // Removing a shop deletes its login (profile, cookies) and keeps everything else: the
    // other shops' logins and the backups.
    void removingAShopDeletesItsLoginOnly()
    {
        QTemporaryDir data;
        ShopBook book(data.path());
        const std::optional<KnownShop> gone = book.add();
        const std::optional<KnownShop> kept = book.add();
        QVERIFY(gone && kept);
        QVERIFY(writeFile(book.cookieFile(*gone), "cookie2=abc"));
        QVERIFY(writeFile(book.cookieFile(*kept), "cookie2=def"));
        QVERIFY(QDir().mkpath(data.path() + u"/backups/小鱼儿"_s));
        QVERIFY(writeFile(data.path() + u"/backups/小鱼儿/a.json"_s, "{}"));
        book.setCurrent(gone->folder);
        QVERIFY(book.save());

        QVERIFY(book.remove(gone->folder));
        QVERIFY(!QFileInfo::exists(book.shopFolder(gone->folder)));
        QCOMPARE(readFile(book.cookieFile(*kept)), QByteArray("cookie2=def"));
        QVERIFY(QFile::exists(data.path() + u"/backups/小鱼儿/a.json"_s));
        QCOMPARE(book.current(), QString());
        ShopBook again(data.path());
        QCOMPARE(again.load(), ShopBook::LoadEnd::Read);
        QCOMPARE(again.shops(), QList<KnownShop>{*kept});

        QString error;
        QVERIFY(!book.remove(gone->folder, &error));
        QVERIFY(!error.isEmpty());

        // Named through its own entry, as a caller that found it in the book does.
        QVERIFY(book.remove(book.shops().constFirst().folder));
        QVERIFY(book.shops().isEmpty());
        QVERIFY(!QFileInfo::exists(book.shopFolder(kept->folder)));
    }

    // The login of the time before the list becomes its first, current shop: the browser
    // profile and the cookie file move into the shop's folder. A list that knows shops already
    // takes nothing.
    void adoptsTheEarlierLogin()
    {
        QTemporaryDir data;
        QVERIFY(QDir().mkpath(data.path() + u"/browser/Default"_s));
        QVERIFY(writeFile(data.path() + u"/browser/Default/Cookies"_s, "x"));
        QVERIFY(writeFile(data.path() + u"/browser/ordalo-cookies.txt"_s, "cookie2=abc"));
        ShopBook book(data.path());
        QCOMPARE(book.load(), ShopBook::LoadEnd::NoFile);
        const std::optional<KnownShop> adopted = book.adoptSingleLogin();
        QVERIFY(adopted);
        QCOMPARE(book.current(), adopted->folder);
        QVERIFY(!QFileInfo::exists(data.path() + u"/browser"_s));
        QCOMPARE(readFile(book.cookieFile(*adopted)), QByteArray("cookie2=abc"));
        QVERIFY(QFile::exists(book.profileFolder(*adopted) + u"/Default/Cookies"_s));
        ShopBook again(data.path());
        QCOMPARE(again.load(), ShopBook::LoadEnd::Read);
        QCOMPARE(again.current(), adopted->folder);

        QVERIFY(QDir().mkpath(data.path() + u"/browser"_s));
        QVERIFY(!again.adoptSingleLogin());
        QCOMPARE(again.shops().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestShopBook)
#include "test_shopbook.moc"
