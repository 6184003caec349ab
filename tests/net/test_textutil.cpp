#include "net/codepage.h"
#include "net/textutil.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kSmiley = QString::fromUcs4(U"\U0001F600"); // two code units
const QString kZhong = QString::fromUtf8("中");

} // namespace

class TestTextUtil : public QObject
{
    Q_OBJECT

private slots:
    void textBetween_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"a=1;b=2;"_s << u"b="_s << u";"_s << QString() << u"2"_s;
        QTest::newRow("absent anchor ignored")
            << u"x<t>v</t>"_s << u"<t>"_s << u"</t>"_s << u"nope"_s << u"v"_s;
        QTest::newRow("searched from anchor") << u"id=1 X id=2 "_s << u"id="_s << u" "_s << u"X"_s << u"2"_s;
        QTest::newRow("no end marker") << u"k=v"_s << u"k="_s << u";"_s << QString() << QString();
        QTest::newRow("case-sensitive") << u"ID=1;"_s << u"id="_s << u";"_s << QString() << QString();
        QTest::newRow("zero length") << u"ab"_s << u"a"_s << u"b"_s << QString() << QString();
        QTest::newRow("end inside start marker")
            << u"<a>x</a>"_s << u"<a>"_s << u"a>"_s << QString() << QString();
        QTest::newRow("equal markers") << u"<a>b<a>"_s << u"<a>"_s << u"<a>"_s << QString() << QString();
        QTest::newRow("no start marker") << u"abc"_s << u"x"_s << u"c"_s << QString() << QString();
        QTest::newRow("start marker before anchor not found")
            << u"id=1 X"_s << u"id="_s << u" "_s << u"X"_s << QString();
        QTest::newRow("start marker overlaps anchor")
            << u"<b>v</b>"_s << u"<b>"_s << u"</b>"_s << u"<b"_s << u"v"_s;
        QTest::newRow("first occurrences win") << u"[1][2]"_s << u"["_s << u"]"_s << QString() << u"1"_s;
        QTest::newRow("caption anchor")
            << u"moduleForm.htm?widgetId=1&sid=a 自定义内容区 moduleForm.htm?widgetId=22&sid=b"_s
            << u"moduleForm.htm?widgetId="_s << u"&sid"_s << u"自定义内容区"_s << u"22"_s;
        QTest::newRow("empty text") << QString() << u"a"_s << u"b"_s << QString() << QString();
        QTest::newRow("surrogate halves are characters")
            << u"<"_s + kSmiley + u">"_s << u"<"_s + kSmiley.left(1) << kSmiley.right(1) + u">"_s << QString()
            << QString();
    }
    void textBetween()
    {
        QFETCH(QString, text);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, anchor);
        QFETCH(QString, expected);
        QCOMPARE(TextBetween(text, start, end, anchor), expected);
    }

    void urlEncodeGbk_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("space slash chinese") << u"a b/中"_s << u"a+b%2F%D6%D0"_s;
        QTest::newRow("kept set") << u"Ab-9_.*@"_s << u"Ab-9_.*@"_s;
        QTest::newRow("tilde") << u"~"_s << u"%7E"_s;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("above U+FFFF") << kSmiley << u"%3F%3F"_s;
        QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) << u"%3F"_s;
        QTest::newRow("lone low surrogate between") << u"a"_s + QChar(0xDE00) + u"b"_s << u"a%3Fb"_s;
        QTest::newRow("not in GBK") << QString(QChar(0x05D0)) << u"%3F"_s;
        QTest::newRow("ascii punctuation") << u"&=+%?#"_s << u"%26%3D%2B%25%3F%23"_s;
        QTest::newRow("controls") << u"\r\n"_s << u"%0D%0A"_s;
        QTest::newRow("run of mixed") << u"中,文 x"_s << u"%D6%D0%2C%CE%C4+x"_s;
        QTest::newRow("e acute") << u"é"_s << u"%A8%A6"_s;
    }
    void urlEncodeGbk()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(UrlEncodeGbk(text), expected);
    }

    void urlEncodeGbkAnyLength()
    {
        // Well past 32,767 characters, and linear: a megabyte-sized value is encoded at once.
        QString text;
        for (int i = 0; i < 200'000; ++i)
            text += (i % 2) ? kZhong : u" "_s;
        const QString encoded = UrlEncodeGbk(text);
        QCOMPARE(encoded.size(), 100'000 * (1 + 6));
        QVERIFY(encoded.startsWith(u"+%D6%D0+%D6%D0"_s));
        QVERIFY(encoded.endsWith(u"+%D6%D0"_s));
    }

    void utf8PercentEncode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("chinese") << kZhong << u"%E4%B8%AD"_s;
        QTest::newRow("e acute") << u"é"_s << u"%C3%A9"_s;
        QTest::newRow("U+07FF") << QString(QChar(0x07FF)) << u"%DF%BF"_s;
        QTest::newRow("U+0800") << QString(QChar(0x0800)) << u"%E0%A0%80"_s;
        QTest::newRow("U+0080") << QString(QChar(0x0080)) << u"%C2%80"_s;
        QTest::newRow("U+FFFF") << QString(QChar(0xFFFF)) << u"%EF%BF%BF"_s;
        QTest::newRow("ascii untouched") << u"a b+c"_s << u"a b+c"_s;
        QTest::newRow("reserved untouched") << u"%&=/?#"_s << u"%&=/?#"_s;
        QTest::newRow("halves each on their own") << kSmiley << u"%ED%A0%BD%ED%B8%80"_s;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("nick") << u"tb_中文"_s << u"tb_%E4%B8%AD%E6%96%87"_s;
    }
    void utf8PercentEncode()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Utf8PercentEncode(text), expected);
    }

    void utf8PercentDecode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");
        QTest::newRow("upper hex") << u"%E4%B8%AD"_s << true << kZhong;
        QTest::newRow("lower hex") << u"%e4%b8%ad"_s << true << kZhong;
        QTest::newRow("two bytes") << u"%C3%A9"_s << true << u"é"_s;
        QTest::newRow("plus") << u"a+b"_s << true << u"a b"_s;
        QTest::newRow("encoded plus") << u"%2B"_s << true << u"+"_s;
        QTest::newRow("plain") << u"tb_nick"_s << true << u"tb_nick"_s;
        QTest::newRow("empty") << QString() << true << QString();
        QTest::newRow("not hex") << u"%zz"_s << false << QString();
        QTest::newRow("percent at end") << u"abc%"_s << false << QString();
        QTest::newRow("truncated three bytes") << u"%E4%B8"_s << false << QString();
        QTest::newRow("truncated two bytes") << u"%C3"_s << false << QString();
        QTest::newRow("half a field") << u"%4z"_s << false << QString();
        QTest::newRow("one digit left") << u"a%4"_s << true << u"a\u0004"_s;
        QTest::newRow("separator not looked at") << u"%C3xA9"_s << true << u"é"_s;
        QTest::newRow("continuation lead read as three bytes") << u"%80%80%80"_s << true << QString(QChar(0));
        QTest::newRow("halves come back") << u"%ED%A0%BD%ED%B8%80"_s << true << kSmiley;
    }
    void utf8PercentDecode()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        const std::optional<QString> decoded = Utf8PercentDecode(text);
        QCOMPARE(decoded.has_value(), ok);
        if (ok)
            QCOMPARE(*decoded, expected);
    }

    void percentRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << u"hello world/=&?"_s;
        QTest::newRow("chinese") << u"旺铺专业版"_s;
        QTest::newRow("mixed") << u"é中\u07FF\u0800\uFFFF x"_s;
        QTest::newRow("surrogates") << kSmiley + QChar(0xD800);
    }
    void percentRoundTrip()
    {
        QFETCH(QString, text);
        QCOMPARE(Utf8PercentDecode(Utf8PercentEncode(text)), std::optional<QString>(text));
    }

    void textToUtf8Bytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plus is space") << u"a+b"_s << QByteArray("a b");
        QTest::newRow("space") << u"a b"_s << QByteArray("a b");
        QTest::newRow("two bytes") << u"é"_s << QByteArray("\xC3\xA9");
        QTest::newRow("three bytes") << kZhong << QByteArray("\xE4\xB8\xAD");
        QTest::newRow("six bytes for a pair") << kSmiley << QByteArray("\xED\xA0\xBD\xED\xB8\x80");
        QTest::newRow("percent stays") << u"%41"_s << QByteArray("%41");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void textToUtf8Bytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(TextToUtf8Bytes(text), expected);
    }

    void md5Hex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty 0") << QString() << 0 << u"D41D8CD98F00B204E9800998ECF8427E"_s;
        QTest::newRow("empty 16") << QString() << 16 << u"8f00b204e9800998"_s;
        QTest::newRow("abc 0") << u"abc"_s << 0 << u"900150983CD24FB0D6963F7D28E17F72"_s;
        QTest::newRow("abc 16") << u"abc"_s << 16 << u"3cd24fb0d6963f7d"_s;
        QTest::newRow("abc 1") << u"abc"_s << 1 << u"900150983CD24FB0D6963F7D28E17F72"_s;
        QTest::newRow("abc 32") << u"abc"_s << 32 << u"900150983CD24FB0D6963F7D28E17F72"_s;
        QTest::newRow("abc -1") << u"abc"_s << -1 << u"900150983CD24FB0D6963F7D28E17F72"_s;
        QTest::newRow("chinese") << kZhong << 0 << u"AED1DFBC31703955E64806B799B67645"_s;
        QTest::newRow("a+b as a b") << u"a+b"_s << 0 << Md5Hex(u"a b"_s, 0);
        QTest::newRow("a+b as a b, 16") << u"a+b"_s << 16 << Md5Hex(u"a b"_s, 16);
        // RFC 1321 test suite, longer than one 64-byte block.
        QTest::newRow("two blocks")
            << u"12345678901234567890123456789012345678901234567890123456789012345678901234567890"_s << 0
            << u"57EDF4A22BE3C955AC49DA2E2107B67A"_s;
    }
    void md5Hex()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QFETCH(QString, expected);
        QCOMPARE(Md5Hex(text, mode), expected);
    }

    void md5SixteenIsTheMiddleOfThirtyTwo()
    {
        for (const QString& text : {QString(), u"abc"_s, kZhong, kSmiley}) {
            const QString full = Md5Hex(text, 0);
            QCOMPARE(Md5Hex(text, 16), full.mid(8, 16).toLower());
        }
    }

    void readRecordList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("no marker") << u"<templatename>a</templatename>"_s << QStringList();
        QTest::newRow("head dropped") << u"<x>head</x><item>1<item>2"_s << QStringList{u"1"_s, u"2"_s};
        QTest::newRow("two markers in a row") << u"<item><item>b"_s << QStringList{QString(), u"b"_s};
        QTest::newRow("marker at end") << u"a<item>"_s << QStringList{QString()};
        QTest::newRow("case-sensitive") << u"<ITEM>a<item>b"_s << QStringList{u"b"_s};
    }
    void readRecordList()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(::readRecordList(text, u"<item>"_s), expected);
    }

    void readRecordListStopsAtItsBound_data()
    {
        QTest::addColumn<qsizetype>("maxRecords");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("none") << qsizetype(0) << QStringList();
        QTest::newRow("one") << qsizetype(1) << QStringList{u"1"_s};
        QTest::newRow("all but the last") << qsizetype(2) << QStringList{u"1"_s, QString()};
        QTest::newRow("exactly all") << qsizetype(3) << QStringList{u"1"_s, QString(), u"3"_s};
        QTest::newRow("more than there are") << qsizetype(9) << QStringList{u"1"_s, QString(), u"3"_s};
        QTest::newRow("no bound") << qsizetype(-1) << QStringList{u"1"_s, QString(), u"3"_s};
    }
    void readRecordListStopsAtItsBound()
    {
        QFETCH(qsizetype, maxRecords);
        QFETCH(QStringList, expected);
        QCOMPARE(::readRecordList(u"head<item>1<item><item>3"_s, u"<item>"_s, maxRecords), expected);
    }

    void elementValue_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"<templatename>蓝色</templatename>"_s << u"templatename"_s << u"蓝色"_s;
        QTest::newRow("missing") << u"<a>1</a>"_s << u"smallpicture"_s << QString();
        QTest::newRow("no closing tag") << u"<smallpicture>x.jpg"_s << u"smallpicture"_s << QString();
        QTest::newRow("first occurrence") << u"<a>1</a><a>2</a>"_s << u"a"_s << u"1"_s;
        QTest::newRow("other letter case")
            << u"<TemplateName>x</TemplateName>"_s << u"templatename"_s << QString();
        QTest::newRow("entity kept") << u"<v>a&amp;b</v>"_s << u"v"_s << u"a&amp;b"_s;
        QTest::newRow("blanks kept") << u"<v> a\r\n</v>"_s << u"v"_s << u" a\r\n"_s;
        QTest::newRow("attributes not matched") << u"<v x=\"1\">a</v>"_s << u"v"_s << QString();
        QTest::newRow("longer name does not match") << u"<ab>1</ab><a>2</a>"_s << u"a"_s << u"2"_s;
    }
    void elementValue()
    {
        QFETCH(QString, piece);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(::elementValue(piece, name), expected);
    }

    void recordsAndElements()
    {
        const QString answer = u"<templatename>head</templatename>"
                               "<item><templatename>A</templatename><smallpicture>a.jpg</smallpicture>"
                               "<item><templatename>B</templatename>"_s;
        const QStringList records = ::readRecordList(answer, u"<item>"_s);
        QCOMPARE(records.size(), 2);
        QCOMPARE(::elementValue(records[0], u"templatename"_s), u"A"_s);
        QCOMPARE(::elementValue(records[0], u"smallpicture"_s), u"a.jpg"_s);
        QCOMPARE(::elementValue(records[1], u"templatename"_s), u"B"_s);
        QCOMPARE(::elementValue(records[1], u"smallpicture"_s), QString()); // not taken from the next record
    }

    void encodeUnreserved_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("id") << u"12345"_s << u"12345"_s;
        QTest::newRow("token") << u"e3Ab-_.~9"_s << u"e3Ab-_.~9"_s;
        QTest::newRow("injection") << u"1&sid=2 #"_s << u"1%26sid%3D2%20%23"_s;
        QTest::newRow("utf8") << kZhong << u"%E4%B8%AD"_s;
    }
    void encodeUnreserved()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(::encodeUnreserved(value), expected);
    }

    void gbkBothWays()
    {
        QCOMPARE(gbkEncode(kZhong), QByteArray("\xD6\xD0"));
        QCOMPARE(gbkEncode(u"a"_s + kSmiley + u"b"_s), QByteArray("a??b"));
        QCOMPARE(gbkDecode(QByteArray("\xD6\xD0z")), kZhong + u"z"_s);
        // A lead byte at the very end comes out as a replacement character, not as nothing.
        QCOMPARE(gbkDecode(QByteArray("ab\xD6")), u"ab\uFFFD"_s);
        QCOMPARE(gbkDecode(QByteArray("a\0b", 3)), u"a\0b"_s);
    }

    void gbkStreamKeepsSplitCharacter()
    {
        GbkStreamDecoder decoder;
        QString text = decoder.decode(QByteArray("x\xD6"));
        text += decoder.decode(QByteArray("\xD0y"));
        text += decoder.finish();
        QCOMPARE(text, u"x中y"_s);
    }

    void gbkStreamByteByByte()
    {
        const QString original = u"淘宝一键装修 ABC 旺铺基础版"_s;
        const QByteArray bytes = gbkEncode(original);
        GbkStreamDecoder decoder;
        QString text;
        for (const char b : bytes)
            text += decoder.decode(QByteArray(1, b));
        text += decoder.finish();
        QCOMPARE(text, original);
    }
};

QTEST_GUILESS_MAIN(TestTextUtil)
#include "test_textutil.moc"
