/*
 * Tests toolkit::Settings and the helpers around it: the defaults that point at the sandbox,
 * reading INI text key by key with a fallback to the default for any key not read, and the
 * Endpoint checks of whether an address belongs to a scheme and host. It also covers how the
 * template API base is built from a host and a port, and how hostPart splits off a port. The INI
 * reader keeps values exactly as written, writes text with iniText that reads back the same, takes
 * only the text encodings it can be sure of, and reports through settingsFileProblem why a file
 * gave nothing.
 */
#include "toolkit/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using toolkit::Settings;

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void defaultsReachTheSandbox()
    {
        // The defaults need no file; the template API port, 18090, is also the fallback checked in
        // templateApiBase.
        const Settings s = Settings::defaults();
        QCOMPARE(s.templateServiceHost, u"127.0.0.2:18080"_s);
        QCOMPARE(s.templateApi().base(), u"http://127.0.0.2:18090"_s);
        QCOMPARE(s.loginScheme, u"http"_s);
        QCOMPARE(s.appKey, u"12345678"_s);
        QVERIFY(s.appSecret.isEmpty()); // never compiled in
    }

    void missingFileGivesDefaults()
    {
        // A file that cannot be found is no error; each key keeps its default.
        const Settings s = Settings::fromFile(u"/nonexistent/ordalo.ini"_s);
        QCOMPARE(s.shopAdminHost, Settings::defaults().shopAdminHost);
    }

    void overridesKeyByKey()
    {
        // CR LF and LF line ends are mixed, blanks surround one "=", and "; with port" after a
        // blank is dropped as a comment.
        const Settings s = Settings::fromText("[Endpoints]\r\n"
                                              "TemplateServiceHost=tpl.example.com\r\n"
                                              "ShopAdminHost = admin.example.com:8080 ; with port\r\n"
                                              "LoginScheme=https\r\n"
                                              "ShopAddressSuffix=\r\n"
                                              "[OpenApi]\n"
                                              "AppSecret=0123456789abcdef0123456789abcdef\n"
                                              "[Update]\n"
                                              "PublicKey=AAAA\n");
        QCOMPARE(s.templateServiceHost, u"tpl.example.com"_s);
        QCOMPARE(s.shopAdminHost, u"admin.example.com:8080"_s);
        QCOMPARE(s.loginScheme, u"https"_s);
        QCOMPARE(s.shopAddressSuffix, QString()); // present and empty is a value
        QCOMPARE(s.appSecret, u"0123456789abcdef0123456789abcdef"_s);
        QCOMPARE(s.updatePublicKey, u"AAAA"_s);
        // A key the text does not name keeps its default.
        QCOMPARE(s.openApiHost, Settings::defaults().openApiHost);
    }

    void endpointOwnsItsAddresses_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("owns");
        QTest::addColumn<bool>("hosts");
        // owns needs the same scheme, host and port; hosts compares only the host and the port as
        // written, in any letter case.
        QTest::newRow("same") << u"http"_s << u"a.test:81"_s << u"http://a.test:81/x"_s << true << true;
        QTest::newRow("letter case") << u"http"_s << u"a.test"_s << u"http://A.Test/x"_s << true << true;
        // owns takes :443 as the https scheme's own port; hosts does not, as the endpoint's host
        // names no port.
        QTest::newRow("the scheme's own port")
            << u"https"_s << u"a.test"_s << u"https://a.test:443/"_s << true << false;
        QTest::newRow("other scheme")
            << u"http"_s << u"a.test:81"_s << u"https://a.test:81/x"_s << false << true;
        QTest::newRow("other port") << u"http"_s << u"a.test:81"_s << u"http://a.test:82/x"_s << false
                                    << false;
        QTest::newRow("other host") << u"http"_s << u"a.test"_s << u"http://a.test.evil/x"_s << false
                                    << false;
        // The host of this address is evil.test; a.test is only its user part.
        QTest::newRow("user part") << u"http"_s << u"a.test"_s << u"http://a.test@evil.test/x"_s << false
                                   << false;
        QTest::newRow("no host set") << u"http"_s << QString() << u"http://a.test/"_s << false << false;
        // A relative address has no host, so neither check accepts it.
        QTest::newRow("not an address") << u"http"_s << u"a.test"_s << u"/x"_s << false << false;
    }
    void endpointOwnsItsAddresses()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, host);
        QFETCH(QString, address);
        QFETCH(bool, owns);
        QFETCH(bool, hosts);
        const toolkit::Endpoint e{scheme, host};
        QCOMPARE(e.owns(address), owns);
        QCOMPARE(e.hosts(address), hosts);
        QCOMPARE(e.url(u"/p?q=1"), e.base() + u"/p?q=1"_s);
        // url adds the leading slash when the path has none.
        QCOMPARE(e.url(u"p"), e.base() + u"/p"_s);
    }

    void templateApiBase_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<QString>("base");
        // The base takes only the host part of TemplateServiceHost, always over http, with
        // TemplateServiceApiPort in place of any port the host gave.
        QTest::newRow("host only") << u"tpl.example.com"_s << QByteArray("90")
                                   << u"http://tpl.example.com:90"_s;
        QTest::newRow("host with port")
            << u"tpl.example.com:8080"_s << QByteArray("90") << u"http://tpl.example.com:90"_s;
        QTest::newRow("loopback") << u"127.0.0.1:18080"_s << QByteArray("18090")
                                  << u"http://127.0.0.1:18090"_s;
        // A port that is not a number falls back to 18090.
        QTest::newRow("bad port keeps default")
            << u"tpl.example.com"_s << QByteArray("ninety") << u"http://tpl.example.com:18090"_s;
        // 70000 is above 65535, so it falls back the same way.
        QTest::newRow("port out of range") << u"h"_s << QByteArray("70000") << u"http://h:18090"_s;
    }
    void templateApiBase()
    {
        QFETCH(QString, host);
        QFETCH(QByteArray, port);
        QFETCH(QString, base);
        const Settings s = Settings::fromText("[Endpoints]\nTemplateServiceHost=" + host.toUtf8() +
                                              "\nTemplateServiceApiPort=" + port + "\n");
        QCOMPARE(s.templateApi().base(), base);
    }

    void hostPart_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("host");
        QTest::newRow("no port") << u"shop.example.com"_s << u"shop.example.com"_s;
        QTest::newRow("port") << u"shop.example.com:81"_s << u"shop.example.com"_s;
        // The colons inside the brackets are not taken for a port separator, and the brackets
        // stay.
        QTest::newRow("ipv6 with port") << u"[::1]:81"_s << u"[::1]"_s;
        QTest::newRow("ipv6 bare") << u"[::1]"_s << u"[::1]"_s;
    }
    void hostPart()
    {
        QFETCH(QString, value);
        QFETCH(QString, host);
        QCOMPARE(toolkit::hostPart(value), host);
    }

    void malformedFileFallsBackPerKey()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"ordalo.ini"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Its lines hold stray bytes with a NUL, a header without "]", a key with no name and a
        // line with no "="; only the last key is well formed.
        const char content[] = "\xff\xfe\x00garbage\n[Endpoints\nShopAdminHost=lost.example\n[Endpoints]\n"
                               "=novalue\nnoequals\nOpenApiHost=api.example.com\n";
        // The explicit length writes the NUL and all that follows it, which a C string would cut
        // off.
        f.write(content, sizeof content - 1);
        f.close();
        const Settings s = Settings::fromFile(path);
        QCOMPARE(s.openApiHost, u"api.example.com"_s);
        // The key under the broken header is lost, so the default stays.
        QCOMPARE(s.shopAdminHost, Settings::defaults().shopAdminHost);
    }

    // A header without its "]" ends the section before it: the keys under it belong nowhere.
    void brokenHeaderEndsTheSection_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("shopAdminHost");
        QTest::addColumn<QString>("openApiHost");
        QTest::newRow("after a section that set the key")
            << QByteArray("[Endpoints]\nShopAdminHost=kept.example\n[Endpoints\nShopAdminHost=lost.example\n")
            << u"kept.example"_s << Settings::defaults().openApiHost;
        QTest::newRow("after a section that did not")
            << QByteArray("[Endpoints]\nOpenApiHost=api.example.com\n[Other\nShopAdminHost=lost.example\n")
            << Settings::defaults().shopAdminHost << u"api.example.com"_s;
        // The first whole header sets nothing; the broken one drops lost.example, and the second
        // whole header makes its key count again.
        QTest::newRow("a whole header later counts again")
            << QByteArray("[Endpoints]\n[Endpoints\nShopAdminHost=lost.example\n[Endpoints]\n"
                          "OpenApiHost=api.example.com\n")
            << Settings::defaults().shopAdminHost << u"api.example.com"_s;
    }
    void brokenHeaderEndsTheSection()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, shopAdminHost);
        QFETCH(QString, openApiHost);
        const Settings s = Settings::fromText(text);
        QCOMPARE(s.shopAdminHost, shopAdminHost);
        QCOMPARE(s.openApiHost, openApiHost);
    }

    // What users write that a general INI reader would take differently: each value is read
    // whole, as the line spells it.
    void valuesAsWritten_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("value");
        // Percent escapes are not decoded.
        QTest::newRow("percent-encoded address")
            << QByteArray("DemoShopAddress=http%3A%2F%2Fshop10000.taobao.com")
            << u"http%3A%2F%2Fshop10000.taobao.com"_s;
        // A comma does not split the value into a list.
        QTest::newRow("comma") << QByteArray("DemoShopAddress=a,b") << u"a,b"_s;
        // A semicolon starts a comment only after a blank, as the next row shows.
        QTest::newRow("semicolon without a blank") << QByteArray("DemoShopAddress=a;b") << u"a;b"_s;
        QTest::newRow("comment after a blank") << QByteArray("DemoShopAddress=a ;b") << u"a"_s;
        // A backslash is no escape, and the quotes in the next row stay part of the value.
        QTest::newRow("backslash") << QByteArray("DemoShopAddress=a\\nb") << u"a\\nb"_s;
        QTest::newRow("quotes") << QByteArray("DemoShopAddress=\"a\"") << u"\"a\""_s;
        QTest::newRow("at sign") << QByteArray("DemoShopAddress=@a") << u"@a"_s;
        QTest::newRow("UTF-8") << QByteArray("DemoShopAddress=\xE5\xB0\x8F") << u"小"_s;
        // Key names match only in their own letter case, so this line sets nothing.
        QTest::newRow("other letter case is another key")
            << QByteArray("demoshopaddress=x") << Settings::defaults().demoShopAddress;
        QTest::newRow("hash comment")
            << QByteArray("#DemoShopAddress=x") << Settings::defaults().demoShopAddress;
    }
    void valuesAsWritten()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, value);
        // The UTF-8 mark before the header is skipped.
        QCOMPARE(Settings::fromText("\xEF\xBB\xBF[Endpoints]\n" + line + "\n").demoShopAddress, value);
    }

    // The file a writer makes from the table is read back as the settings it was made from.
    void iniTextReadsBack()
    {
        const Settings defaults = Settings::defaults();
        QCOMPARE(Settings::fromText(toolkit::iniText(defaults)), defaults);

        Settings s = defaults;
        int n = 0;
        for (const toolkit::SettingsKey& key : toolkit::settingsKeys()) {
            ++n;
            // Each entry of the key table points either at a text member or at a port member; each
            // gets a value made from its position n, so keys that swapped or lost their non-ASCII
            // text would fail the round trip.
            if (key.text)
                s.*key.text = u"值%1.example:%1"_s.arg(n);
            else
                s.*key.port = 1000 + n;
        }
        const QByteArray text = toolkit::iniText(s);
        // The sections come in a fixed order, Endpoints first and Shops last, with a blank line
        // before each later header.
        QVERIFY(text.startsWith("[Endpoints]\nTemplateServiceHost="));
        QVERIFY(text.contains("\n\n[OpenApi]\nAppKey="));
        QVERIFY(text.contains("\n\n[Update]\nPublicKey=" + s.updatePublicKey.toUtf8() + "\n"));
        QVERIFY(text.endsWith("\n\n[Shops]\nAtOnce=" + QByteArray::number(s.shopsAtOnce) + "\n"));
        QCOMPARE(Settings::fromText(text), s);
        // A leading comment and a blank line do not change what is read.
        QCOMPARE(Settings::fromText("; a comment first\n\n" + text), s);
    }

    // How editors save a file: every key that can be read is read, and text that cannot be
    // read is refused as a whole instead of giving the defaults without a word.
    void encodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        const QString text = QString::fromUtf8(sampleText());
        // Writes each UTF-16 code unit as two bytes in the chosen order.
        const auto utf16 = [](const QString& t, bool bigEndian) {
            QByteArray out;
            for (const QChar c : t) {
                const char high = static_cast<char>(c.unicode() >> 8);
                const char low = static_cast<char>(c.unicode() & 0xFF);
                out += bigEndian ? QByteArray(1, high) + low : QByteArray(1, low) + high;
            }
            return out;
        };
        // Made from the same text, so the CR LF row must give the same settings as the LF rows.
        const QString crlf = QString(text).replace(u"\n"_s, u"\r\n"_s);
        QTest::newRow("UTF-8") << sampleText() << true;
        QTest::newRow("UTF-8 with its mark") << "\xEF\xBB\xBF" + sampleText() << true;
        QTest::newRow("UTF-16 LE with its mark") << "\xFF\xFE" + utf16(text, false) << true;
        QTest::newRow("UTF-16 LE with its mark, CR LF") << "\xFF\xFE" + utf16(crlf, false) << true;
        QTest::newRow("UTF-16 BE with its mark") << "\xFE\xFF" + utf16(text, true) << true;
        // Without a mark, the NUL bytes of UTF-16 make the text unreadable, and it is refused
        // rather than guessed.
        QTest::newRow("UTF-16 LE without a mark") << utf16(text, false) << false;
        QTest::newRow("UTF-16 BE without a mark") << utf16(text, true) << false;
        // Dropping the last byte leaves an odd count, half a code unit.
        QTest::newRow("UTF-16 LE cut in a character")
            << ("\xFF\xFE" + utf16(text, false)).chopped(1) << false;
        // This mark begins with the two bytes of the UTF-16 LE mark, yet the text must still be
        // refused.
        QByteArray utf32("\xFF\xFE\x00\x00", 4);
        for (const QChar c : text)
            utf32 += QByteArray(1, static_cast<char>(c.unicode() & 0xFF)) + QByteArray(3, '\0');
        QTest::newRow("UTF-32 LE with its mark") << utf32 << false;
    }
    void encodings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        Settings expected = Settings::defaults();
        expected.shopAdminHost = u"admin.example.com:8080"_s;
        expected.appSecret = u"0123456789abcdef0123456789abcdef"_s;
        expected.demoShopAddress = u"店铺"_s;

        // decodeIniText gives nothing for bytes it cannot read as text.
        QCOMPARE(toolkit::decodeIniText(bytes).has_value(), readable);
        // Refused text gives all the defaults, not a partial reading.
        QCOMPARE(Settings::fromText(bytes), readable ? expected : Settings::defaults());

        QTemporaryDir dir;
        const QString path = dir.filePath(u"ordalo.ini"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QCOMPARE(Settings::fromFile(path), readable ? expected : Settings::defaults());
        // The file gives the same settings as the text, and its refusal is reported as NotText.
        QCOMPARE(toolkit::settingsFileProblem(path),
                 readable ? toolkit::SettingsFileProblem::None : toolkit::SettingsFileProblem::NotText);
    }

    void fileProblems()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"ordalo.ini"_s);
        QCOMPARE(toolkit::settingsFileProblem(path), toolkit::SettingsFileProblem::Missing);
        // A directory at the path exists but cannot be read as a file, so it counts as Unreadable,
        // not Missing.
        QVERIFY(QDir(dir.path()).mkdir(u"ordalo.ini"_s));
        QCOMPARE(toolkit::settingsFileProblem(path), toolkit::SettingsFileProblem::Unreadable);
        QVERIFY(QDir(dir.path()).rmdir(u"ordalo.ini"_s));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // An empty file is a file of defaults that someone put there on purpose.
        QCOMPARE(toolkit::settingsFileProblem(path), toolkit::SettingsFileProblem::None);
    }

private:
    static QByteArray sampleText()
    {
        // A comment line, keys in two sections and a non-ASCII value in UTF-8, so each encoding
        // row has something to get wrong.
        return "; saved by an editor\n[Endpoints]\nShopAdminHost=admin.example.com:8080\n"
               "DemoShopAddress=\xE5\xBA\x97\xE9\x93\xBA\n[OpenApi]\n"
               "AppSecret=0123456789abcdef0123456789abcdef\n";
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
