// The pure readers of src/backup, by tables.
#include "backup/backupfile.h"
#include "backup/backupwindow.h"
#include "backup/changes.h"
#include "backup/restoreflow.h"
#include "backup/store.h"
#include "net/textutil.h"
#include "site/pages.h"
#include "site/requests.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>
#include <functional>

// Registers decoration::Parts as a metatype so that partNames_data can use it as a QTest column
// type; QTest::addColumn and QFETCH need registered types.
Q_DECLARE_METATYPE(decoration::Parts)

using namespace Qt::StringLiterals;
using namespace backup;
using namespace site;

namespace {

// A read of a shop with every part.
Backup sampleRead()
{
    // Every part is filled, so a round trip through the file or a digest comparison exercises each
    // one. The middle colour is left empty and the content holds a bare "&", so the file must keep
    // an empty string and markup characters as they are. The time carries milliseconds, so the
    // round trip must keep them too.
    Backup b;
    b.shopId = u"10001"_s;
    b.nick = u"小鱼儿"_s;
    b.edition = Edition::Basic;
    b.takenAt = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 10), Qt::UTC);
    b.templateId = 101;
    b.templateName = u"红色"_s;
    b.reason = u"decoration"_s;
    // One header container with one sign-pid module whose id "2" is the id the sign below names.
    // The edits in partDigestsTellWhatChanged change exactly this module or this sign.
    b.layout.hd = {{u"1"_s, 23, {{u"2"_s, 5001, u"/f?widgetId=2"_s}}, {}}};
    b.colours = Colours{u"#112233"_s, QString(), u"red"_s};
    b.sign = ShopSign{u"2"_s, u"http://p"_s, u"120"_s, u"30"_s};
    b.customContents = {{u"3"_s, u"<p>&</p>"_s}};
    b.categories = QList<Category>{{5, 0, u"a"_s, 1}};
    return b;
}

} // namespace

// Each "_data" slot adds a table of named rows, and QTest runs the slot of the same name once per
// row, reading the row's columns with QFETCH. The slots without a table build their inputs inline,
// and several of them write real files into a QTemporaryDir through Store.
class TestBackupPages : public QObject
{
    Q_OBJECT

private slots:
    // Decoding is a single pass. Named references, and decimal or hex numeric ones, become their
    // characters. A reference the decoder does not know, and a bare ampersand, stay in the text
    // unchanged.
    void unescape_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << u"abc 店"_s << u"abc 店"_s;
        QTest::newRow("named") << u"&lt;p&gt;a &amp; b &quot;c&quot;&lt;/p&gt;"_s << u"<p>a & b \"c\"</p>"_s;
        // "&amp;lt;" decodes once to "&lt;" and not on to "<": the output of one replacement is
        // not scanned again.
        QTest::newRow("amp of an entity") << u"&amp;lt;"_s << u"&lt;"_s;
        QTest::newRow("numeric") << u"&#39;&#x5E97;"_s << u"'店"_s;
        QTest::newRow("unknown kept") << u"&foo; & x"_s << u"&foo; & x"_s;
    }
    void unescape()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        // htmlUnescape is compared as a whole string, so a character kept by mistake or dropped by
        // mistake both fail the row.
        QCOMPARE(htmlUnescape(html), text);
    }

    // The page has three parts (header, body, footer). Each holds a layout div with its pid and
    // widget id, and a list of module items with a pid, a slot and an edit link. The modules
    // column spells each module as pid, the widget id taken from the link's query, and the link as
    // an unescaped address.
    void layoutPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("pageJson");
        QTest::addColumn<QStringList>("modules"); // pid:widgetId:form
        // The first module's link spells its query with "&amp;" and the others with a bare "&".
        // Both must come back as the same plain address in the modules column.
        const QString page =
            uR"(<body><div class="part"><h3>页头</h3><div class="layout" data-pid="23" data-widgetid="11"><h4>店铺页头</h4><ul>
<li class="mod" data-pid="5001" data-slot="main"><span class="caption">店铺招牌</span> <a href="/widget/moduleForm.htm?widgetId=12&amp;sid=5&pageId=7">编辑</a></li>
<li class="mod" data-pid="5002" data-slot="main"><span>导航</span> <a href="/widget/moduleForm.htm?widgetId=13&sid=5&pageId=7">编辑</a></li></ul></div></div>
<div class="part"><h3>页面主体</h3><div class="layout" data-pid="1" data-widgetid="14"><ul>
<li class="mod" data-pid="5003" data-slot="main"><a href="/widget/moduleForm.htm?widgetId=15&sid=5&pageId=7">编辑</a></li>
<li class="mod" data-pid="4004" data-slot="main"><a href="/widget/moduleForm.htm?widgetId=16&sid=5&pageId=7">编辑</a></li>
<li class="mod" data-pid="4031" data-slot="sub"><a href="/widget/moduleForm.htm?widgetId=17&sid=5&pageId=7">编辑</a></li>
<li class="mod" data-pid="4010" data-slot="sub"><a href="/widget/moduleForm.htm?widgetId=18&sid=5&pageId=7">编辑</a></li></ul></div></div>
<div class="part"><h3>页尾</h3><div class="layout" data-pid="33" data-widgetid="19"><ul></ul></div></div></body>)"_s;
        // The basic template's layout reads back as the decoration's own request.
        QTest::newRow("basic layout")
            << page << true
            << u"{hd:[{id:H,pid:23,main:[{id:0,pid:5001},{id:0,pid:5002}]}],bd:[{id:0,pid:1,main:[{id:0,pid:5003},{id:0,pid:4004}],sub:[{id:0,pid:4031},{id:0,pid:4010}]}],ft:[{id:F,pid:33,main:[]}]}"_s
            << QStringList{u"5001:12:/widget/moduleForm.htm?widgetId=12&sid=5&pageId=7"_s,
                           u"5002:13:/widget/moduleForm.htm?widgetId=13&sid=5&pageId=7"_s,
                           u"5003:15:/widget/moduleForm.htm?widgetId=15&sid=5&pageId=7"_s,
                           u"4004:16:/widget/moduleForm.htm?widgetId=16&sid=5&pageId=7"_s,
                           u"4031:17:/widget/moduleForm.htm?widgetId=17&sid=5&pageId=7"_s,
                           u"4010:18:/widget/moduleForm.htm?widgetId=18&sid=5&pageId=7"_s};
        // Cut short, the page would read as a shop without the parts it lost.
        QTest::newRow("cut before the body")
            << page.left(page.indexOf(u"页面主体"_s)) << false << QString() << QStringList();
        // Closing "</body>" is appended here, so the page's end is present but the footer part is
        // not. The reader still refuses, which shows it checks for every part and not only for the
        // closing tag.
        QTest::newRow("cut before the footer")
            << page.left(page.indexOf(u"页尾"_s)) + u"</body>"_s << false << QString() << QStringList();
        // All three parts are present and only the closing tag is cut off. The reader refuses this
        // too, so a truncated download never reads as a whole layout.
        QTest::newRow("cut before the page's end")
            << page.left(page.indexOf(u"</body>"_s)) << false << QString() << QStringList();
        // The second module loses its edit link. It must read with an empty widget id and form
        // address ("5002::"), not with the link of the module after it. The page json is
        // unchanged, because it carries only pids.
        QString linkless = page;
        linkless.replace(u"<a href=\"/widget/moduleForm.htm?widgetId=13&sid=5&pageId=7\">编辑</a>"_s,
                         QString());
        QTest::newRow("a module without a link takes none of the next")
            << linkless << true
            << u"{hd:[{id:H,pid:23,main:[{id:0,pid:5001},{id:0,pid:5002}]}],bd:[{id:0,pid:1,main:[{id:0,pid:5003},{id:0,pid:4004}],sub:[{id:0,pid:4031},{id:0,pid:4010}]}],ft:[{id:F,pid:33,main:[]}]}"_s
            << QStringList{u"5001:12:/widget/moduleForm.htm?widgetId=12&sid=5&pageId=7"_s,
                           u"5002::"_s,
                           u"5003:15:/widget/moduleForm.htm?widgetId=15&sid=5&pageId=7"_s,
                           u"4004:16:/widget/moduleForm.htm?widgetId=16&sid=5&pageId=7"_s,
                           u"4031:17:/widget/moduleForm.htm?widgetId=17&sid=5&pageId=7"_s,
                           u"4010:18:/widget/moduleForm.htm?widgetId=18&sid=5&pageId=7"_s};
        // A login form in place of the layout page, which is what a lapsed session would show,
        // reads as no layout at all instead of as an empty shop.
        QTest::newRow("login page") << u"<form id=\"J_LoginForm\"></form>"_s << false << QString()
                                    << QStringList();
        QTest::newRow("empty") << QString() << false << QString() << QStringList();
    }
    // Reading either fails or yields the whole layout. Rows that expect a failure stop after the
    // has_value check.
    void layoutPage()
    {
        QFETCH(QString, page);
        QFETCH(bool, read);
        QFETCH(QString, pageJson);
        QFETCH(QStringList, modules);
        const std::optional<PageLayout> layout = readLayoutPage(page);
        QCOMPARE(layout.has_value(), read);
        if (!layout)
            return;
        // "H" and "F" stand in the json where the header and footer container ids go. Body
        // containers and every module get id 0, so the json depends only on the pids and slots
        // read.
        QCOMPARE(pageJsonOf(*layout, u"H"_s, u"F"_s), pageJson);
        QStringList got;
        for (const LayoutModule& m : layout->modules())
            got << u"%1:%2:%3"_s.arg(m.pid).arg(m.widgetId, m.formAddress);
        QCOMPARE(got, modules);
    }

    // The sign form mixes a hidden input, an input inside a paragraph whose value is
    // entity-escaped, and an input with upper-case tag and attribute names. Names are matched
    // whatever their case, and values come back unescaped.
    void formFields_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value"); // "<none>" when absent
        const QString sign =
            uR"(<form><input type="hidden" name="widgetId" value="12"><p>店招图片 <input type="text" name="picture" value="http://a/b.png?x=1&amp;y=&quot;2&quot;"></p><INPUT NAME="navHight" VALUE="30"></form>)"_s;
        QTest::newRow("picture") << sign << u"picture"_s << u"http://a/b.png?x=1&y=\"2\""_s;
        QTest::newRow("upper case") << sign << u"navHight"_s << u"30"_s;
        QTest::newRow("absent") << sign << u"content"_s << u"<none>"_s;
        // A textarea's value is its text between the tags, unescaped, with the trailing newline
        // kept.
        QTest::newRow("textarea")
            << u"<textarea name=\"content\" rows=\"3\">&lt;p&gt;店 &amp; 铺&lt;/p&gt;\n</textarea>"_s
            << u"content"_s << u"<p>店 & 铺</p>\n"_s;
        QTest::newRow("empty textarea")
            << u"<textarea name=\"content\"></textarea>"_s << u"content"_s << QString();
    }
    void formFields()
    {
        QFETCH(QString, page);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QCOMPARE(fieldValue(readFormFields(page), name).value_or(u"<none>"_s), value);
    }

    // count is how many categories the answer held, or -1 when reading refuses. shopClassInfo is
    // the tree as the template service spells it: top-level entries comma-separated without
    // brackets, ordered by sort_order, with children nested under their parent.
    void categories_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("shopClassInfo");
        const QString list =
            uR"(<?xml version="1.0" encoding="utf-8" ?><sellercats_list_get_response><seller_cats list="true"><seller_cat><cid>1</cid><name>新品 &amp; 热卖</name><parent_cid>0</parent_cid><sort_order>2</sort_order></seller_cat><seller_cat><cid>2</cid><name>充值</name><parent_cid>0</parent_cid><sort_order>1</sort_order></seller_cat><seller_cat><cid>3</cid><name>"点卡"</name><parent_cid>2</parent_cid><sort_order>1</sort_order></seller_cat></seller_cats></sellercats_list_get_response>)"_s;
        // Category 3's parent is 2, so it nests under that category. Category 2 has the lower sort
        // order and comes first. The "&amp;" in a name is unescaped, and the quotes in a name are
        // escaped again for the json text.
        QTest::newRow("two levels, by order")
            << list << 3
            << u"{\"name\":\"充值\",\"children\":[{\"name\":\"\\\"点卡\\\"\"}]},{\"name\":\"新品 & 热卖\"}"_s;
        QTest::newRow("none")
            << u"<sellercats_list_get_response><seller_cats list=\"true\"></seller_cats></sellercats_list_get_response>"_s
            << 0 << QString();
        // An error answer refuses rather than reading as a shop without categories.
        QTest::newRow("error") << u"<error_response><code>25</code></error_response>"_s << -1 << QString();
        // Dropping the last 20 characters removes the closing tags. The reader refuses instead of
        // returning the categories it had read so far.
        QTest::newRow("cut short") << list.left(list.size() - 20) << -1 << QString();
    }
    void categories()
    {
        QFETCH(QString, answer);
        QFETCH(int, count);
        QFETCH(QString, shopClassInfo);
        const auto read = readCategories(answer);
        // size() is a qsizetype, so it is cast to int to compare with the int column. A refused
        // read compares as -1.
        QCOMPARE(read ? int(read->size()) : -1, count);
        if (read)
            QCOMPARE(shopClassInfoOf(*read), shopClassInfo);
    }

    // The page json a layout request sends reads back as the layout it asks for.
    void pageJsonReadsBack_data()
    {
        // The body column lists the module names of the body containers, main slot before sub
        // slot, in the order the edition's own request lays them out.
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<QStringList>("body");
        // The basic edition's body: a custom content, three item modules, the last of which is
        // categories.
        QTest::newRow("basic") << Edition::Basic
                               << QStringList{u"自定义内容区"_s, u"宝贝推荐"_s, u"宝贝排行榜"_s,
                                              u"宝贝分类"_s};
        // The professional edition's body has two custom contents and lacks the ranking module the
        // basic one has.
        QTest::newRow("professional")
            << Edition::Professional
            << QStringList{u"自定义内容区"_s, u"自定义内容区"_s, u"宝贝推荐"_s, u"宝贝分类"_s};
    }

    void pageJsonReadsBack()
    {
        QFETCH(Edition, edition);
        QFETCH(QStringList, body);
        // site::pageJson builds the decoration's layout request for the edition, with 11 as the
        // header's widget id and 33 as the footer's. layoutOfPageJson must parse it back, ids
        // included.
        const auto layout = backup::layoutOfPageJson(site::pageJson(edition, u"11"_s, u"33"_s));
        QVERIFY(layout);
        QCOMPARE(layout->hd.size(), 1);
        QCOMPARE(layout->hd[0].widgetId, u"11"_s);
        QCOMPARE(layout->ft[0].widgetId, u"33"_s);
        QStringList names;
        // Main is walked before sub for each container, matching the order of the body column.
        for (const site::LayoutContainer& c : layout->bd)
            for (const QList<site::LayoutModule>* list : {&c.main, &c.sub})
                for (const site::LayoutModule& m : *list)
                    names << backup::moduleName(m.pid);
        QCOMPARE(names, body);
        // And a backup's layout, as a restore sends it.
        QCOMPARE(backup::layoutOfPageJson(site::pageJsonOf(*layout, u"11"_s, u"33"_s))->bd.size(),
                 layout->bd.size());
        // A json with a body but without header and footer parts is refused rather than read as a
        // partial layout.
        QVERIFY(!backup::layoutOfPageJson(u"{bd:[]}"_s));
    }

    // The after-values are read back from the writes' own texts; the categories are marked.
    void planForATemplate()
    {
        // The shop as read now: a header with one sign module, a body with one custom content,
        // colours, a sign, one content, and categories in which "子" (id 3) is a child of id 1.
        backup::Backup now;
        now.layout.hd = {{u"11"_s, 23, {{u"1"_s, site::kShopSignPid, {}}}, {}}};
        now.layout.bd = {{u"0"_s, 1, {{u"2"_s, site::kCustomContentPid, {}}}, {}}};
        now.colours.emplace(backup::Colours{u"#111111"_s, u"#222222"_s, u"brown"_s});
        now.sign.emplace(backup::ShopSign{u"1"_s, u"http://p/old.png"_s, u"120"_s, u"30"_s});
        now.customContents = {{u"2"_s, u"<p>旧的</p>"_s}};
        now.categories =
            QList<site::Category>{{1, 0, u"留下"_s, 1}, {2, 0, u"旧的"_s, 2}, {3, 1, u"子"_s, 1}};

        // The template's skin colour comes without "#". The after colours below show it gains one
        // and fills the first two colour fields, while the background colour fills the third.
        TemplateDetail detail;
        detail.skincolor = u"abcdef"_s;
        detail.backgroundcolor = u"blue"_s;
        detail.shopbanner = u"http://p/新.png"_s;
        // Form-encoded GBK, as the template service sends it, with the demonstration shop in it
        // (the setting holds that address encoded the same way).
        detail.define750 = UrlEncodeGbk(u"<a href=\"http://demo.example/\">新的</a>"_s);
        // The template keeps "留下" with its child and adds "新的". The shop's "旧的" is not in it, so
        // it shows as removed on the now side.
        detail.shopclassinfo =
            uR"({"name":"留下","children":[{"name":"子"}]},{"name":"新的","children":[]})"_s;
        // Only the header and footer widget ids are set. They are the ids the template's layout is
        // laid out with.
        ShopContext shop;
        shop.HeaderWidgetId = u"11"_s;
        shop.FooterWidgetId = u"33"_s;

        const backup::ChangePlan plan =
            backup::planForTemplate(now, detail, shop, Edition::Basic,
                                    UrlEncodeGbk(u"http://demo.example/"_s), u"http://my.example/"_s);
        // The shop's header now holds only the sign. The basic template's header adds a navigation
        // module after it.
        QCOMPARE(plan.now.layout->header, QStringList{u"店招"_s});
        QCOMPARE(plan.after.layout->header, (QStringList{u"店招"_s, u"导航"_s}));
        QCOMPARE(*plan.now.colours, *now.colours);
        // "abcdef" becomes "#abcdef" in both of the first fields. The third field takes "blue" as
        // it stands.
        QCOMPARE(*plan.after.colours, (backup::Colours{u"#abcdef"_s, u"#abcdef"_s, u"blue"_s}));
        QCOMPARE(*plan.now.signPicture, u"http://p/old.png"_s);
        QCOMPARE(*plan.after.signPicture, u"http://p/新.png"_s);
        QCOMPARE(*plan.now.contents, QStringList{u"<p>旧的</p>"_s});
        // The after content is the decoded GBK text with the demonstration address replaced by the
        // shop's own.
        QCOMPARE(*plan.after.contents, QStringList{u"<a href=\"http://my.example/\">新的</a>"_s});
        using backup::CategoryNode;
        using backup::Mark;
        // Both trees keep the categories' nesting. The now tree marks what the template drops, and
        // the after tree marks what it adds, so each side shows only its own differences.
        QCOMPARE(*plan.now.categories,
                 (QList<CategoryNode>{{u"留下"_s, Mark::Same, {{u"子"_s, Mark::Same, {}}}},
                                      {u"旧的"_s, Mark::Removed, {}}}));
        QCOMPARE(*plan.after.categories,
                 (QList<CategoryNode>{{u"留下"_s, Mark::Same, {{u"子"_s, Mark::Same, {}}}},
                                      {u"新的"_s, Mark::Added, {}}}));
    }

    // What of a backup cannot go back whole into the shop as it is now: the n-th custom content
    // goes into the n-th module, the sign into the first sign module, and a layout restored
    // first makes the backup's own modules.
    void shortfalls_data()
    {
        QTest::addColumn<QString>("contents");   // the backup's custom-content modules: y held, n not read
        QTest::addColumn<bool>("sign");          // the backup holds a sign
        QTest::addColumn<bool>("layoutMissing"); // the backup's layout was not read
        QTest::addColumn<int>("nowSigns");
        QTest::addColumn<int>("nowCustoms");
        QTest::addColumn<bool>("nowWithoutIds"); // the shop's modules are listed without their ids
        QTest::addColumn<QString>("parts");      // L layout, S sign, C custom content ticked
        QTest::addColumn<QStringList>("expected");
        // The message for a backup sign that has no sign module in the shop to go into. Several
        // rows expect it, so it is named once here.
        const QString noSign = u"店铺现在没有店招模块，店招无法还原"_s;
        // A backup with two contents and a sign, against a shop with one sign module and two
        // custom-content modules: everything has a place, so nothing is reported.
        QTest::newRow("as many modules")
            << u"yy"_s << true << false << 1 << 2 << false << u"SC"_s << QStringList();
        QTest::newRow("more modules now")
            << u"y"_s << true << false << 2 << 3 << false << u"SC"_s << QStringList();
        // Three contents against two modules: only the third is named, by its position in the
        // backup.
        QTest::newRow("one content too many")
            << u"yyy"_s << true << false << 1 << 2 << false << u"SC"_s
            << QStringList{u"店铺现在只有2个自定义内容区，备份中的第3个无法还原"_s};
        // Four against two: the third and fourth are named in one message. The sign is absent from
        // the backup, so no sign message appears even with no sign module now.
        QTest::newRow("two too many")
            << u"yyyy"_s << false << false << 0 << 2 << false << u"SC"_s
            << QStringList{u"店铺现在只有2个自定义内容区，备份中的第3、4个无法还原"_s};
        // With no custom-content module at all, one message covers every content instead of naming
        // each position.
        QTest::newRow("no custom content now")
            << u"yy"_s << true << false << 1 << 0 << false << u"SC"_s
            << QStringList{u"店铺现在没有自定义内容区，备份中的自定义内容无法还原"_s};
        QTest::newRow("no sign module now")
            << u"y"_s << true << false << 0 << 1 << false << u"SC"_s << QStringList{noSign};
        // When both fall short, the sign message comes before the content message.
        QTest::newRow("both") << u"yy"_s << true << false << 0 << 1 << false << u"SC"_s
                              << QStringList{noSign, u"店铺现在只有1个自定义内容区，备份中的第2个无法还原"_s};
        // With the layout ticked, it is restored first and recreates the backup's own modules, so
        // a shop with none of them now falls short of nothing.
        QTest::newRow("the layout goes back first")
            << u"yyy"_s << true << false << 0 << 0 << false << u"LSC"_s << QStringList();
        // The layout is ticked but was not read into the backup, so the shop's current modules
        // decide. With no sign module now, the sign falls short; the backup has no contents, so
        // nothing else does.
        QTest::newRow("the layout ticked but not in the backup")
            << QString() << true << true << 0 << 0 << false << u"LSC"_s << QStringList{noSign};
        // An unticked part is never reported, even when the shop lacks its module.
        QTest::newRow("sign not ticked")
            << u"y"_s << true << false << 0 << 1 << false << u"C"_s << QStringList();
        QTest::newRow("content not ticked")
            << u"yyy"_s << true << false << 1 << 1 << false << u"S"_s << QStringList();
        QTest::newRow("no sign in the backup")
            << u"y"_s << false << false << 0 << 1 << false << u"SC"_s << QStringList();
        // The third content was not read ("n"), so only the two held count against the two
        // modules, and the unread one is not named as missed.
        QTest::newRow("a content not read is not missed")
            << u"yyn"_s << true << false << 1 << 2 << false << u"SC"_s << QStringList();
        // Modules listed without ids cannot be written into. A sign module and a custom module are
        // present, yet both parts are reported as if they were absent.
        QTest::newRow("modules without ids take nothing")
            << u"y"_s << true << false << 1 << 1 << true << u"SC"_s
            << QStringList{noSign, u"店铺现在没有自定义内容区，备份中的自定义内容无法还原"_s};
    }
    void shortfalls()
    {
        QFETCH(QString, contents);
        QFETCH(bool, sign);
        QFETCH(bool, layoutMissing);
        QFETCH(int, nowSigns);
        QFETCH(int, nowCustoms);
        QFETCH(bool, nowWithoutIds);
        QFETCH(QString, parts);
        QFETCH(QStringList, expected);

        // The backup's body gets one custom-content module per character of the contents column,
        // with ids 30, 31 and so on. A "y" holds a content for that id; any other character marks
        // that content as missing instead.
        Backup target;
        LayoutContainer body{u"20"_s, 1, {}, {}};
        for (int i = 0; i < contents.size(); ++i) {
            const QString id = QString::number(30 + i);
            body.main.append({id, kCustomContentPid, {}});
            if (contents.at(i) == u'y')
                target.customContents.append({id, u"<p>%1</p>"_s.arg(i)});
            else
                target.missing << part::customContent(id);
        }
        // The header's sign module has id 11, the id the backup's sign names.
        target.layout.hd = {{u"10"_s, 23, {{u"11"_s, kShopSignPid, {}}}, {}}};
        target.layout.bd = {body};
        if (sign)
            target.sign = ShopSign{u"11"_s, u"http://p/sign.png"_s, u"120"_s, u"30"_s};
        // Clearing the layout and marking it missing stands for a backup whose layout was not
        // read. Its contents and sign stay as built.
        if (layoutMissing) {
            target.layout = {};
            target.missing << part::kLayout.toString();
        }

        // next() hands out ids 100, 101 and so on in call order. With nowWithoutIds it hands out
        // empty strings, for shops whose modules come listed without ids.
        PageLayout now;
        int id = 100;
        const auto next = [&id, nowWithoutIds] { return nowWithoutIds ? QString() : QString::number(id++); };
        LayoutContainer header{u"1"_s, 23, {}, {}};
        for (int i = 0; i < nowSigns; ++i)
            header.main.append({next(), kShopSignPid, {}});
        // The non-custom module takes its id before the custom modules do, and the custom modules
        // go in the sub slot. Their count and ids, not their slot, decide what can be restored.
        LayoutContainer nowBody{u"2"_s, 1, {{next(), 4004, {}}}, {}};
        for (int i = 0; i < nowCustoms; ++i)
            nowBody.sub.append({next(), kCustomContentPid, {}});
        now.hd = {header};
        now.bd = {nowBody};

        // Parts runs layout, colours, sign, custom content, categories, the order partNames shows.
        // Only L, S and C come from the column; colours and categories are always ticked, since
        // they take no modules.
        const decoration::Parts ticked{parts.contains(u'L'), true, parts.contains(u'S'), parts.contains(u'C'),
                                       true};
        QStringList texts;
        for (const Shortfall& s : shortfallsOf(target, now, ticked))
            texts << s.text;
        QCOMPARE(texts, expected);
    }

    // "查看" of a backup holds it against the shop's layout as read; a shop whose layout did not
    // read has nothing to hold it against.
    void planForABackupNamesWhatCannotGoBack()
    {
        // The backup's sign has its own sign module (id 11) in its header.
        Backup target;
        target.layout.hd = {{u"10"_s, 23, {{u"11"_s, kShopSignPid, {}}}, {}}};
        target.sign = ShopSign{u"11"_s, u"http://p/sign.png"_s, u"120"_s, u"30"_s};
        Backup now;
        // The shop's header holds only a 5002 module and no sign module, so the sign cannot go
        // back.
        now.layout.hd = {{u"1"_s, 23, {{u"2"_s, 5002, {}}}, {}}};
        const ChangePlan plan = planForBackup(now, target);
        // A shortfall pairs the part's key with its message, so the plan can tell which part each
        // message is about.
        QCOMPARE(plan.shortfalls,
                 (QList<Shortfall>{{part::kShopSign.toString(), u"店铺现在没有店招模块，店招无法还原"_s}}));
        // With the shop's layout marked unread there is nothing to hold the backup against, and
        // planForBackup reports no shortfalls instead of guessing.
        now.missing << part::kLayout.toString();
        QVERIFY(planForBackup(now, target).shortfalls.isEmpty());
    }

    // A backup row says what the backup is: before what, of which parts, and whether that run
    // was carried out.
    void kindTexts_data()
    {
        // reason selects the verb ("decoration" or "restore"). templateName is quoted only for a
        // decoration. appliedParts lists the parts written, with an empty list meaning all of
        // them, and the two flags add their notes.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<QStringList>("appliedParts");
        QTest::addColumn<bool>("unfinished");
        QTest::addColumn<bool>("oldest");
        QTest::addColumn<QString>("text");
        const QString decoration = u"decoration"_s;
        const QString restore = u"restore"_s;
        QTest::newRow("decoration") << decoration << u"红色"_s << QStringList() << false << false
                                    << u"装修“红色”前"_s;
        QTest::newRow("no template name")
            << decoration << QString() << QStringList() << false << false << u"装修前"_s;
        // A restore ignores the template name, even a non-empty one.
        QTest::newRow("restore") << restore << u"还原 x 的备份"_s << QStringList() << false << false
                                 << u"还原前"_s;
        QTest::newRow("oldest") << decoration << u"红色"_s << QStringList() << false << true
                                << u"装修“红色”前（最早的备份，永久保留）"_s;
        QTest::newRow("decoration not finished")
            << decoration << u"红色"_s << QStringList() << true << false << u"装修“红色”前（装修未完成）"_s;
        // Applied parts are listed in the order given, joined by "、", in one parenthesis.
        QTest::newRow("partial apply")
            << decoration << u"红色"_s << QStringList{part::kColours.toString(), part::kShopSign.toString()}
            << false << false << u"装修“红色”前（只应用：配色、店招）"_s;
        // The applied parts and the unfinished note share one parenthesis, separated by "；". The
        // oldest note always comes last, in a parenthesis of its own. A custom-content name with
        // an empty id stands for the custom contents as a whole.
        QTest::newRow("partial, not finished, oldest")
            << decoration << u"红色"_s
            << QStringList{part::kLayout.toString(), part::customContent(QString()),
                           part::kCategories.toString()}
            << true << true
            << u"装修“红色”前（只应用：页面布局、自定义内容区、宝贝分类；装修未完成）（最早的备份，永久保留）"_s;
        // A restore's partial note uses its own verb, just as its unfinished note does in the next
        // row.
        QTest::newRow("partial restore") << restore << QString() << QStringList{part::kColours.toString()}
                                         << false << false << u"还原前（只还原：配色）"_s;
        QTest::newRow("restore not finished")
            << restore << QString() << QStringList() << true << false << u"还原前（还原未完成）"_s;
    }
    void kindTexts()
    {
        QFETCH(QString, reason);
        QFETCH(QString, templateName);
        QFETCH(QStringList, appliedParts);
        QFETCH(bool, unfinished);
        QFETCH(bool, oldest);
        QFETCH(QString, text);
        Backup b;
        b.reason = reason;
        b.templateName = templateName;
        b.appliedParts = appliedParts;
        // kindText takes the oldest and unfinished flags as arguments rather than reading them
        // from the backup, since the store keeps both outside the backup file.
        QCOMPARE(BackupWindow::kindText(b, oldest, unfinished), text);
    }

    // No column is cut short: each is as wide as its longest text, and what the window cannot
    // show beside the rest is scrolled to.
    void longRowsAreNotCutShort()
    {
        // A long template name and four applied parts make the kind text as long as a row gets.
        // Being the only backup, it is also the oldest, so both notes appear.
        QTemporaryDir folder;
        const Store store(folder.path() + u"/backups"_s);
        Backup b;
        b.shopId = u"1"_s;
        b.nick = u"a"_s;
        b.reason = u"decoration"_s;
        b.templateName = u"2024新款夏季清凉风格全屏海报大图旗舰店铺专用模板（专业版）"_s;
        // Stored part names, not display names. "custom-content:" is a custom-content name with an
        // empty id, which shows as the custom contents as a whole.
        b.appliedParts = {u"layout"_s, u"colours"_s, u"shop-sign"_s, u"custom-content:"_s};
        b.takenAt = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);
        const QString path = store.write(b);
        // The unfinished note lives in a marker beside the file, so it is added after writing.
        QVERIFY(store.markUnfinished(path));
        ShopSession shop;
        shop.nick = b.nick;
        BackupWindow window(store, shop, [](const auto&) { return false; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* list = window.findChild<QTreeWidget*>(u"BackupList"_s);
        QVERIFY(list);
        // Column 4 holds the kind text, and its end shows the partial, unfinished and oldest notes
        // all together.
        QVERIFY(list->topLevelItem(0)->text(4).endsWith(
            u"（只应用：页面布局、配色、店招、自定义内容区；装修未完成）（最早的备份，永久保留）"_s));
        const QAbstractItemView* view = list;
        // Each section must be at least as wide as the widest content of its column, so no text in
        // any column is elided.
        for (int c = 0; c < list->columnCount(); ++c)
            QVERIFY2(list->header()->sectionSize(c) >= view->sizeHintForColumn(c),
                     qPrintable(QString::number(c)));
        // The columns' total width either fits the viewport, or the horizontal scroll bar's range
        // reaches the part that does not fit.
        const int columns = list->header()->length();
        QVERIFY(columns <= list->viewport()->width() ||
                list->horizontalScrollBar()->maximum() >= columns - list->viewport()->width());
        // As wide as the columns need, as far as the screen allows.
        QVERIFY(window.width() > 560);
    }

    // An empty names list stands for every part, so a run of every part writes no list into the
    // file.
    void partNames_data()
    {
        QTest::addColumn<decoration::Parts>("parts");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("all") << decoration::Parts() << QStringList();
        // Names come in the fixed order layout, colours, sign, custom content, categories, which
        // also shows the field order of Parts.
        QTest::newRow("colours and sign") << decoration::Parts{false, true, true, false, false}
                                          << QStringList{u"colours"_s, u"shop-sign"_s};
        QTest::newRow("all but the categories")
            << decoration::Parts{true, true, true, true, false}
            << QStringList{u"layout"_s, u"colours"_s, u"shop-sign"_s, u"custom-content:"_s};
    }
    void partNames()
    {
        QFETCH(decoration::Parts, parts);
        QFETCH(QStringList, names);
        QCOMPARE(part::namesOf(parts), names);
    }

    // The parts a run wrote are kept in the file; a file without them (every part, or written
    // before they were kept) still reads; anything but a list of names is not ours.
    void appliedPartsReadBack()
    {
        // With no applied parts, the file must not mention the member at all, so a file of a full
        // run matches a file that never had it.
        Backup b;
        b.shopId = u"1"_s;
        b.nick = u"a"_s;
        b.takenAt = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);
        QVERIFY(!toFileBytes(b).contains("appliedParts"));
        b.appliedParts = {u"colours"_s, u"shop-sign"_s};
        const QByteArray bytes = toFileBytes(b);
        // The round trip compares the whole backup, so the list of applied parts must come back in
        // order.
        QCOMPARE(fromFileBytes(bytes), std::optional(b));

        // An older file: the same content without the member, its digest over that.
        QJsonObject file = QJsonDocument::fromJson(bytes).object();
        QJsonObject content = file.value("backup"_L1).toObject();
        // Each variant is re-sealed with a fresh digest of its compact json, so only the member's
        // shape can make reading fail, never a digest mismatch.
        const auto sealed = [&file](const QJsonObject& c) {
            file.insert(u"backup"_s, c);
            file.insert(u"sha256"_s, QString::fromLatin1(QCryptographicHash::hash(
                                                             QJsonDocument(c).toJson(QJsonDocument::Compact),
                                                             QCryptographicHash::Sha256)
                                                             .toHex()));
            return QJsonDocument(file).toJson();
        };
        content.remove(u"appliedParts"_s);
        const std::optional<Backup> older = fromFileBytes(sealed(content));
        QVERIFY(older);
        QVERIFY(older->appliedParts.isEmpty());
        // An array that is not of strings is refused rather than read as names.
        content.insert(u"appliedParts"_s, QJsonArray{1, 2});
        QVERIFY(!fromFileBytes(sealed(content)));
        // A single string where a list belongs is refused too, even though it is a valid part
        // name.
        content.insert(u"appliedParts"_s, u"colours"_s);
        QVERIFY(!fromFileBytes(sealed(content)));
    }

    // How the run after a backup ended is noted beside it, never in it; the note goes with
    // its backup when the store prunes.
    void unfinishedRunIsNotedBesideItsBackup()
    {
        // Two backups a second apart give two files. Only the second, the newer one, is marked.
        QTemporaryDir folder;
        const Store store(folder.path() + u"/backups"_s);
        Backup b;
        b.shopId = u"1"_s;
        b.nick = u"a"_s;
        const QDateTime start(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);
        b.takenAt = start;
        const QString first = store.write(b);
        b.takenAt = start.addSecs(1);
        const QString second = store.write(b);
        QFile file(second);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();

        QVERIFY(store.markUnfinished(second));
        // Marking an already marked backup succeeds again and leaves a single marker, so a run
        // that ends twice does no harm.
        QVERIFY(store.markUnfinished(second)); // once is enough
        QList<Store::Entry> entries = store.list(b.nick);
        QCOMPARE(entries.size(), 2);
        // Entries are listed newest first, so the marked second backup is entry 0.
        QVERIFY(entries.at(0).unfinished);
        QVERIFY(!entries.at(1).unfinished);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The backup file's bytes are unchanged after marking: the note is a separate file, so the
        // backup's digest stays valid.
        QCOMPARE(file.readAll(), bytes);
        file.close();
        // The marker file must not be readable by the group or by others, like the backups
        // themselves.
        QCOMPARE(QFile::permissions(Store::unfinishedMarkerOf(second)) &
                     (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        // Marking a backup that does not exist fails instead of leaving a stray marker.
        QVERIFY(!store.markUnfinished(folder.path() + u"/gone.json"_s));

        // Pruned away with its backup: the first stays for good, the second goes.
        for (int i = 0; i < Store::kKeep; ++i) {
            b.takenAt = start.addSecs(2 + i);
            QVERIFY(!store.write(b).isEmpty());
        }
        QVERIFY(!QFile::exists(second));
        QVERIFY(!QFile::exists(Store::unfinishedMarkerOf(second)));
        QVERIFY(QFile::exists(first));
        // kKeep + 1 files remain in the shop's folder, which shows that no orphaned marker was
        // left behind.
        QCOMPARE(QDir(store.shopFolder(b.nick)).entryList(QDir::Files).size(), Store::kKeep + 1);
    }

    // A backup's parts that were not read cannot be restored: the plan has nothing for them.
    void planForAnIncompleteBackup()
    {
        // The shop now has colours, and the backup has colours and one custom content marked as
        // not read.
        backup::Backup now;
        now.colours.emplace(backup::Colours{u"#111111"_s, {}, u"brown"_s});
        backup::Backup target;
        target.missing = {backup::part::kColours.toString(), backup::part::customContent(u"2"_s)};
        const backup::ChangePlan plan = backup::planForBackup(now, target);
        QVERIFY(plan.now.colours);
        // Colours the backup did not read have no after side, so nothing would overwrite the
        // shop's colours. The unread content empties the whole content side.
        QVERIFY(!plan.after.colours);
        QVERIFY(!plan.after.contents);
        QVERIFY(!plan.after.categories && !plan.after.signPicture);
        // The layout is not in the missing list, so it has an after side even though the backup's
        // layout is empty.
        QVERIFY(plan.after.layout);
    }

    void fileRoundTripAndTampering()
    {
        // The missing list must survive the round trip as well.
        Backup b = sampleRead();
        b.missing = {u"x"_s};
        const QByteArray bytes = toFileBytes(b);
        QCOMPARE(fromFileBytes(bytes), std::optional(b));

        QString problem;
        // Bytes cut short refuse with a problem text for the list to show.
        QVERIFY(!fromFileBytes(bytes.left(bytes.size() - 3), &problem));
        QVERIFY(!problem.isEmpty());
        QByteArray edited = bytes;
        // An edited colour, with the digest left as it was, no longer matches, so the file is
        // refused.
        edited.replace("#112233", "#112234");
        QVERIFY(!fromFileBytes(edited));
        // A file with the right format name but no content or digest is refused, whatever its
        // version says.
        QVERIFY(!fromFileBytes(QByteArray(R"({"format":"ordalo-decoration-backup","version":2})")));
    }

    // Two reads of a shop compared part by part: a part edited in between is named, and no
    // other; a part the later read lacks counts as changed; a read kept in its file compares
    // as the read itself.
    void partDigestsTellWhatChanged()
    {
        // Each part gets a digest of its own. Reading the file back gives the same digests, so a
        // backup kept on disk compares equal to the read it came from.
        const Backup shown = sampleRead();
        const PartDigests before = partDigests(shown);
        QCOMPARE(partDigests(*fromFileBytes(toFileBytes(shown))), before);
        QCOMPARE(partsChangedBetween(before, before, {}), QStringList());

        // Each edit is applied to a copy of the sample, and changed lists the part names expected
        // to differ, in that order.
        struct Edit
        {
            const char* what;
            std::function<void(Backup&)> edit;
            QStringList changed;
        };
        const QList<Edit> edits = {
            {"a module added",
             [](Backup& b) {
                 b.layout.hd.first().main.append({u"4"_s, 5002, u"/f?widgetId=4"_s});
             },
             {u"页面布局"_s}},
            {"a module's form address only",
             [](Backup& b) { b.layout.hd.first().main.first().formAddress += u"&sid=2"_s; },
             {}},
            {"colours", [](Backup& b) { b.colours->header = u"#445566"_s; }, {u"配色"_s}},
            {"shop sign", [](Backup& b) { b.sign->picture = u"http://q"_s; }, {u"店招"_s}},
            {"custom content",
             [](Backup& b) { b.customContents.first().content = u"<p>新</p>"_s; },
             {u"自定义内容区"_s}},
            {"categories", [](Backup& b) { b.categories->first().name = u"b"_s; }, {u"宝贝分类"_s}},
            {"two parts",
             [](Backup& b) {
                 b.colours->skin = u"blue"_s;
                 b.categories->clear();
             },
             {u"配色"_s, u"宝贝分类"_s}},
            {"colours unread now",
             [](Backup& b) {
                 b.colours.reset();
                 b.missing << QString(part::kColours);
             },
             {u"配色"_s}},
            {"a custom content unread now",
             [](Backup& b) { b.missing << part::customContent(u"3"_s); },
             {u"自定义内容区"_s}},
            {"only what is no part",
             [](Backup& b) {
                 b.takenAt = b.takenAt.addSecs(60);
                 b.templateName = u"蓝色"_s;
             },
             {}},
        };
        for (const Edit& e : edits) {
            Backup now = shown;
            e.edit(now);
            const QStringList changed = partsChangedBetween(before, partDigests(now), {});
            // The edit's name and what was found go in the failure message, since the loop runs
            // every edit inside one test.
            QVERIFY2(changed == e.changed,
                     qPrintable(u"%1: %2"_s.arg(QLatin1StringView(e.what), changed.join(u','))));
        }

        // A part not ticked is not asked about.
        Backup recoloured = shown;
        recoloured.colours->header = u"#445566"_s;
        // With colours unticked, their change is not reported; the other parts are unchanged.
        QCOMPARE(partsChangedBetween(before, partDigests(recoloured), {true, false, true, true, true}),
                 QStringList());
    }

    void backupOfTheShop_data()
    {
        QTest::addColumn<QString>("backupId");
        QTest::addColumn<QString>("backupNick");
        QTest::addColumn<QString>("shopId");
        QTest::addColumn<QString>("shopUrl");
        QTest::addColumn<QString>("nick");
        QTest::addColumn<bool>("same");
        // The backup's id "7" and this address stand for the same shop in the rows below.
        const QString url = u"http://shop7.example/"_s;
        // When both sides have an id the ids decide, so a renamed nick still finds its backups.
        QTest::newRow("same id, other nick") << u"7"_s << u"a"_s << u"7"_s << url << u"b"_s << true;
        // Different ids are different shops, even under the same nick.
        QTest::newRow("other id, same nick") << u"8"_s << u"a"_s << u"7"_s << url << u"a"_s << false;
        // A shop without an id takes it from its address.
        QTest::newRow("id from the address") << u"7"_s << u"a"_s << QString() << url << u"a"_s << true;
        // With neither id nor address, the nicks decide.
        QTest::newRow("no id for the shop: the nick")
            << u"7"_s << u"a"_s << QString() << QString() << u"a"_s << true;
        // The nick comparison is case-sensitive: "a" is not "A".
        QTest::newRow("no id, other nick") << u"7"_s << u"a"_s << QString() << QString() << u"A"_s << false;
    }
    void backupOfTheShop()
    {
        QFETCH(QString, backupId);
        QFETCH(QString, backupNick);
        QFETCH(QString, shopId);
        QFETCH(QString, shopUrl);
        QFETCH(QString, nick);
        QFETCH(bool, same);
        Backup b;
        b.shopId = backupId;
        b.nick = backupNick;
        ShopSession shop;
        shop.shopId = shopId;
        shop.shopUrl = shopUrl;
        shop.nick = nick;
        QCOMPARE(backup::isBackupOf(b, shop), same);
    }

    // Every nick has a folder of its own under the backups folder, also where the file system
    // ignores letter case; backups written before that stay listed, each under its own nick.
    void shopFoldersAreDistinctAndInside()
    {
        // The nicks include names that differ only in case, the names "." and "..", an empty one,
        // and ones with "%" and "&". Each must get a folder of its own directly under the root.
        QTemporaryDir folder;
        const QString root = folder.path() + u"/backups"_s;
        const Store store(root);
        const QStringList nicks{u"Abc"_s, u"abc"_s, u"ABC"_s, u"."_s, u".."_s, QString(), u"%"_s, u"&A"_s};
        QStringList names;
        for (const QString& nick : nicks) {
            const QString dir = QDir::cleanPath(store.shopFolder(nick));
            QVERIFY2(dir.startsWith(root + u'/') && !dir.mid(root.size() + 1).contains(u'/'),
                     qPrintable(dir));
            // Lower-cased folder names stay distinct, so no two nicks share a folder on a file
            // system that ignores case.
            names << Store::folderName(nick).toLower();
        }
        QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), nicks.size());

        // Two shops' backups in the folder they once shared on such a file system.
        Backup b;
        b.shopId = u"1"_s;
        b.takenAt = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);
        // Backups of "Abc" and of "abc" are written by hand into one "Abc" folder, named with the
        // store's timestamp pattern, as if two shops had once shared a folder.
        QVERIFY(QDir().mkpath(root + u"/Abc"_s));
        for (const QString& nick : {u"Abc"_s, u"abc"_s}) {
            b.nick = nick;
            b.takenAt = b.takenAt.addSecs(1);
            QFile old(root + u"/Abc/"_s + b.takenAt.toString(u"yyyyMMdd-HHmmss-zzz"_s) + u"-00.json"_s);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write(toFileBytes(b)) > 0);
        }
        b.nick = u"Abc"_s;
        b.takenAt = b.takenAt.addSecs(1);
        // The new backup goes to the store's own folder for "Abc".
        QVERIFY(!store.write(b).isEmpty());
        const QList<Store::Entry> listed = store.list(u"Abc"_s);
        // Two entries: the new one and the old "Abc" backup from the shared folder. The one whose
        // nick is "abc" is left out although it sits in that folder.
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed.at(0).backup->takenAt, b.takenAt); // newest first, across both folders
        for (const Store::Entry& e : listed)
            QCOMPARE(e.backup->nick, u"Abc"_s);
    }

    // A backup the list could not read back is not written: the decoration then asks whether
    // to go on without one, instead of saying a backup was taken.
    void unreadableBackupIsNotWritten()
    {
        QTemporaryDir folder;
        const Store store(folder.path() + u"/backups"_s);
        Backup b;
        b.nick = u"a"_s;
        b.takenAt = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);
        QString error;
        // A backup without a shop id would not read back, so nothing is written, the path is empty
        // and the error says why.
        QCOMPARE(store.write(b, &error), QString()); // no shop id: the reader refuses it
        QVERIFY(error.contains(u"read back"_s));
        QVERIFY(store.list(b.nick).isEmpty());
        // Larger than the list reads: it would be listed as unreadable.
        b.shopId = u"1"_s;
        // Each of these characters is three bytes in UTF-8, so kMaxFileBytes / 3 + 1 of them
        // exceed kMaxFileBytes before any json around them is counted.
        b.customContents = {{u"3"_s, QString(Store::kMaxFileBytes / 3 + 1, u'中')}};
        QCOMPARE(store.write(b, &error), QString());
        QVERIFY(error.contains(u"read back"_s));
        QVERIFY(store.list(b.nick).isEmpty());
        b.customContents.clear();
        const QString written = store.write(b);
        QVERIFY(!written.isEmpty());
        // Once it fits, the backup lists back equal to what was written.
        QCOMPARE(store.list(b.nick).value(0).backup, std::optional(b));
    }

    // Never overwritten; the newest fifty kept, and the first ever for good; owner-only.
    void storeKeepsTheNewestAndTheFirst()
    {
        QTemporaryDir folder;
        const Store store(folder.path() + u"/backups"_s);
        Backup b;
        b.shopId = u"1"_s;
        // The nick holds "&", "/" and a non-ASCII character, all of which must be escaped into a
        // single folder name.
        b.nick = u"a&b/店"_s;
        const QDateTime start(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);
        QStringList written;
        for (int i = 0; i < Store::kKeep + 3; ++i) {
            // i / 2 puts two backups in each second, so file names must stay distinct even with
            // equal times.
            b.takenAt = start.addSecs(i / 2); // two backups in the same second, and millisecond
            b.templateId = i;
            written << store.write(b);
            QVERIFY(!written.last().isEmpty());
        }
        QCOMPARE(QSet<QString>(written.cbegin(), written.cend()).size(), written.size());
        const QList<Store::Entry> entries = store.list(b.nick);
        // kKeep + 3 writes, with template ids 0 to kKeep + 2. Pruning keeps ids 3 to kKeep + 2 and
        // the first, 0, which gives kKeep + 1 entries.
        QCOMPARE(entries.size(), Store::kKeep + 1);
        QCOMPARE(entries.first().backup->templateId, Store::kKeep + 2); // newest first
        QCOMPARE(entries.last().backup->templateId, 0);                 // the first ever
        // The entry before the first is id 3, so ids 1 and 2, the oldest after the first, were the
        // ones pruned.
        QCOMPARE(entries.at(entries.size() - 2).backup->templateId, 3);
        QCOMPARE(QFileInfo(store.shopFolder(b.nick)).fileName(), u"a%26b%2F%E5%BA%97"_s);
        // The shop folder must not be listable by others nor readable by its group.
        QCOMPARE(QFile::permissions(store.shopFolder(b.nick)) &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
                 QFile::Permissions());
        QCOMPARE(QFile::permissions(entries.first().path) & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        // A nick with no backups lists nothing, not the other shop's backups.
        QVERIFY(store.list(u"someone else"_s).isEmpty());
    }

    // The backups folder and each shop's hold the sellers' shops: owner-only however they
    // were found, and so is every file.
    void foldersAreOwnerOnly_data()
    {
        // Each row opens a folder to group and others before the first write; the store must
        // tighten folders it finds, not only the ones it creates.
        QTest::addColumn<QString>("openBefore"); // relative to the temporary folder, opened to all
        QTest::newRow("created by the store") << QString();
        QTest::newRow("backups folder open to others") << u"backups"_s;
        QTest::newRow("shop folder open to others") << u"backups/a"_s;
    }
    void foldersAreOwnerOnly()
    {
        QFETCH(QString, openBefore);
        QTemporaryDir folder;
        const Store store(folder.path() + u"/backups"_s);
        const QFileDevice::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                  QFile::ExeOther;
        if (!openBefore.isEmpty()) {
            QVERIFY(QDir(folder.path()).mkpath(openBefore));
            // The backups folder is opened in both opening rows, so the shop-folder row also
            // starts with an open parent.
            QVERIFY(QFile::setPermissions(folder.path() + u"/backups"_s, everyone));
            QVERIFY(QFile::setPermissions(folder.path() + u'/' + openBefore, everyone));
        }
        // After the write, neither folder nor the file may keep any group or other bit.
        const QString written = store.write(aBackup());
        QVERIFY(!written.isEmpty());
        const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        for (const QString& path : {store.folder(), store.shopFolder(u"a"_s), written})
            QVERIFY2((QFile::permissions(path) & others) == QFileDevice::Permissions(), qPrintable(path));
    }

    // A file without its digest, or with one that is not the content's, is never restored.
    void fileWithoutItsDigestIsRefused_data()
    {
        // Each row replaces only the digest member: removed, empty, null, a number, or the digest
        // of different content.
        QTest::addColumn<QJsonValue>("digest"); // undefined: the member deleted
        QTest::newRow("deleted") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("empty") << QJsonValue(QString());
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
        QTest::newRow("a number") << QJsonValue(0);
        QTest::newRow("of other content") << QJsonValue(
            QString::fromLatin1(QCryptographicHash::hash("{}", QCryptographicHash::Sha256).toHex()));
    }
    void fileWithoutItsDigestIsRefused()
    {
        QFETCH(QJsonValue, digest);
        QTemporaryDir folder;
        const Store store(folder.path() + u"/backups"_s);
        const QString path = store.write(aBackup());
        QVERIFY(!path.isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QVERIFY(json.contains(u"sha256"_s));
        if (digest.isUndefined())
            json.remove(u"sha256"_s);
        else
            json.insert(u"sha256"_s, digest);
        // The file is rewritten with indented json and only the digest changed, so the digest
        // alone decides.
        const QByteArray bytes = QJsonDocument(json).toJson();

        QString problem;
        QVERIFY(!fromFileBytes(bytes, &problem));
        // Every variant gives the same problem text as an edited file, so a missing digest is
        // never mistaken for a valid one.
        QCOMPARE(problem, u"备份文件已被改动"_s);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        const QList<Store::Entry> entries = store.list(u"a"_s);
        QCOMPARE(entries.size(), 1);
        // The list keeps the refused file as an entry with no backup and the problem, so the
        // seller still sees it.
        QVERIFY(!entries.first().backup);
        QCOMPARE(entries.first().problem, u"备份文件已被改动"_s);
    }

    // A number that is no whole int is not one the store wrote, even under a right digest (found
    // by fuzzing: 1e300 went through a cast that cannot hold it).
    void numbersThatAreNoIntAreRefused_data()
    {
        // member is a path of object keys and array indices into the backup object, as with()
        // takes it.
        QTest::addColumn<QString>("member"); // the number's path in the backup object
        QTest::addColumn<double>("number");
        QTest::addColumn<bool>("read");
        QTest::newRow("an int") << u"template/id"_s << 101.0 << true;
        // The largest 32-bit int reads; one past it, or a fraction, does not.
        QTest::newRow("the largest int") << u"template/id"_s << 2147483647.0 << true;
        QTest::newRow("1e300") << u"template/id"_s << 1e300 << false;
        QTest::newRow("-1e300") << u"template/id"_s << -1e300 << false;
        QTest::newRow("past the largest int") << u"template/id"_s << 2147483648.0 << false;
        QTest::newRow("a fraction") << u"template/id"_s << 1.5 << false;
        QTest::newRow("a module's pid") << u"layout/hd/0/pid"_s << 1e300 << false;
        QTest::newRow("a category's order") << u"categories/0/sortOrder"_s << 1e300 << false;
    }
    void numbersThatAreNoIntAreRefused()
    {
        QFETCH(QString, member);
        QFETCH(double, number);
        QFETCH(bool, read);
        Backup b = aBackup();
        b.categories = QList<Category>{{5, 0, u"a"_s, 1}};
        const QJsonObject file = QJsonDocument::fromJson(toFileBytes(b)).object();
        // The number replaces the value at the member's path, and the digest is recomputed below,
        // so only the int check can refuse it.
        const QJsonValue content = with(file.value(u"backup"_s), member.split(u'/'), QJsonValue(number));
        const QByteArray digest = QCryptographicHash::hash(
            QJsonDocument(content.toObject()).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256);
        QJsonObject edited = file;
        edited.insert(u"backup"_s, content);
        edited.insert(u"sha256"_s, QString::fromLatin1(digest.toHex()));
        QString problem;
        const std::optional<Backup> got = fromFileBytes(QJsonDocument(edited).toJson(), &problem);
        QCOMPARE(got.has_value(), read);
        // A number that reads must read as that same int.
        if (read)
            QCOMPARE(got->templateId, int(number));
        else
            QCOMPARE(problem, u"备份文件内容不完整"_s);
    }

    // Listing does not read a file far larger than any backup into memory: it is unreadable.
    void oversizedFilesAreListedUnreadable_data()
    {
        // Rows check a size exactly at the cap, one byte over it, and a gigabyte far beyond any
        // backup.
        QTest::addColumn<qint64>("size");     // the backup padded with spaces to this; 0: as written
        QTest::addColumn<bool>("sparse");     // padded with zeros, as a hole in the file
        QTest::addColumn<QString>("problem"); // empty: read
        QTest::newRow("as written") << qint64(0) << false << QString();
        QTest::newRow("up to the cap") << Store::kMaxFileBytes << false << QString();
        QTest::newRow("a byte over the cap") << Store::kMaxFileBytes + 1 << false << u"文件过大"_s;
        // A gigabyte made by resize() is not written byte by byte, so the test stays quick while
        // the listing sees its full size.
        QTest::newRow("a gigabyte") << (qint64(1) << 30) << true << u"文件过大"_s;
    }
    void oversizedFilesAreListedUnreadable()
    {
        QFETCH(qint64, size);
        QFETCH(bool, sparse);
        QFETCH(QString, problem);
        QTemporaryDir folder;
        const Store store(folder.path() + u"/backups"_s);
        const QString path = store.write(aBackup());
        QVERIFY(!path.isEmpty());
        QFile file(path);
        if (sparse) {
            QVERIFY(file.resize(size));
        } else if (size > 0) {
            // Spaces after the object leave a whole backup: only its size can refuse it.
            QVERIFY(file.open(QIODevice::Append));
            // Spaces go in 1 MiB chunks until the file reaches exactly the row's size.
            const QByteArray spaces(1 << 20, ' ');
            for (qint64 at = QFileInfo(path).size(); at < size;) {
                // The last chunk is clipped so the file ends exactly at size, which the check
                // below confirms.
                const qint64 n = std::min<qint64>(spaces.size(), size - at);
                QCOMPARE(file.write(spaces.constData(), n), n);
                at += n;
            }
            file.close();
            QCOMPARE(QFileInfo(path).size(), size);
        }
        const QList<Store::Entry> entries = store.list(u"a"_s);
        QCOMPARE(entries.size(), 1);
        // The problem text is empty exactly when the backup was read.
        QCOMPARE(entries.first().problem, problem);
        QCOMPARE(entries.first().backup.has_value(), problem.isEmpty());
    }

private:
    // `value` with the member at `path` replaced (array elements by their index).
    static QJsonValue with(const QJsonValue& value, QStringList path, const QJsonValue& member)
    {
        // Recursion rebuilds each level on the way back. QJsonValue, QJsonArray and QJsonObject
        // are values, so the changed copy has to be put back into its parent. For
        // "layout/hd/0/pid" this replaces the pid of the first header container.
        if (path.isEmpty())
            return member;
        const QString key = path.takeFirst();
        if (value.isArray()) {
            QJsonArray a = value.toArray();
            a[key.toInt()] = with(a.at(key.toInt()), path, member);
            return a;
        }
        QJsonObject o = value.toObject();
        o.insert(key, with(o.value(key), path, member));
        return o;
    }

    static Backup aBackup()
    {
        // The smallest backup the store accepts and lists back: a shop id, a nick, a time and one
        // header module.
        Backup b;
        b.shopId = u"1"_s;
        b.nick = u"a"_s;
        b.takenAt = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);
        b.layout.hd = {{u"1"_s, 23, {{u"2"_s, 5001, u"/f?widgetId=2"_s}}, {}}};
        return b;
    }

    // The preview adds the attributes Qt's rich text draws instead of the CSS it ignores. A table,
    // tr, td or th with a background colour in its style gains bgcolor in lower-case six-digit
    // hex, and a width in its style gains a width attribute.
    void previewableHtml_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("shown");
        // border-collapse is dropped from the style, and "100%" and "33%" are copied as width
        // attributes with their percent sign.
        QTest::newRow("coloured bar")
            << uR"h(<table style="width:100%;border-collapse:collapse;background:#c9302c;"><tr><td style="width:33%;color:#fff;">秒到账</td></tr></table>)h"_s
            << uR"h(<table style="width:100%;background:#c9302c;" bgcolor="#c9302c" width="100%"><tr><td style="width:33%;color:#fff;" width="33%">秒到账</td></tr></table>)h"_s;
        // rgb() colours and named colours are turned into hex.
        QTest::newRow("rgb cell")
            << uR"h(<td style="background-color: rgb(0, 128, 0)">)h"_s
            << uR"h(<td style="background-color: rgb(0, 128, 0)" bgcolor="#008000">)h"_s;
        QTest::newRow("named row") << uR"h(<tr style="background:navy">)h"_s
                                   << uR"h(<tr style="background:navy" bgcolor="#000080">)h"_s;
        // A colour inside the background shorthand is found after the picture and its repeat.
        // Three-digit hex is widened to six digits, lower case.
        QTest::newRow("picture and colour")
            << uR"h(<td style='background:url(a.png) no-repeat #FFF'>)h"_s
            << uR"h(<td style='background:url(a.png) no-repeat #FFF' bgcolor="#ffffff">)h"_s;
        // Upper-case tags and properties are matched. A pixel width gives a bare number.
        QTest::newRow("upper case")
            << uR"h(<TH STYLE="BACKGROUND-COLOR:#123;WIDTH:120px">)h"_s
            << uR"h(<TH STYLE="BACKGROUND-COLOR:#123;WIDTH:120px" bgcolor="#112233" width="120">)h"_s;
        // A tag that already has bgcolor and width keeps its own values, and nothing is added.
        QTest::newRow("own attributes kept")
            << uR"h(<table bgcolor="#000" width="50%" style="background:#fff;width:100%">)h"_s
            << uR"h(<table bgcolor="#000" width="50%" style="background:#fff;width:100%">)h"_s;
        // No colour, or "auto" as the width, adds nothing.
        QTest::newRow("no colour") << uR"h(<td style="background:url(a.png) no-repeat;width:auto">)h"_s
                                   << uR"h(<td style="background:url(a.png) no-repeat;width:auto">)h"_s;
        QTest::newRow("transparent") << uR"h(<td style="background:transparent">)h"_s
                                     << uR"h(<td style="background:transparent">)h"_s;
        // Only table tags are touched; div, p and br stay as they are.
        QTest::newRow("blocks as they are") << uR"h(<div style="background:#fff"><p>a</p></div><br/>)h"_s
                                            << uR"h(<div style="background:#fff"><p>a</p></div><br/>)h"_s;
        // tbody and thead are not among the handled tags either.
        QTest::newRow("not a table tag") << uR"h(<tbody style="background:#fff"><thead>)h"_s
                                         << uR"h(<tbody style="background:#fff"><thead>)h"_s;
    }
    void previewableHtml()
    {
        QFETCH(QString, html);
        QFETCH(QString, shown);
        QCOMPARE(backup::previewableHtml(html), shown);
    }

    // The professional template's bar of promises: white text on the template's colour, which
    // showed as an empty area.
    void colouredBarShows()
    {
        // Without bgcolor, Qt draws none of the bar's colour, and its white text on a white page
        // shows nothing.
        const QString bar =
            uR"(<table style="width:100%;border-collapse:collapse;background:#c9302c;"><tr>)"
            uR"(<td style="width:33%;text-align:center;padding:10px;color:#fff;font-weight:bold;">正规渠道</td>)"
            uR"(<td style="width:33%;text-align:center;padding:10px;color:#fff;font-weight:bold;">自动发货</td>)"
            uR"(</tr></table>)"_s;
        // Inside a frame of the preview's own, as each content is shown.
        const QString framed =
            uR"(<table width="100%" border="1" cellspacing="0"><tr><td>%1</td></tr></table>)"_s;
        // The document is laid out 300 pixels wide and drawn on white, then exactly matching
        // pixels of the bar's colour are counted.
        const auto redPixels = [](const QString& html) {
            QTextDocument document;
            document.setHtml(html);
            document.setTextWidth(300);
            // The extra row keeps the image at least one pixel tall even when the document's
            // height rounds to zero.
            QImage image(300, int(document.size().height()) + 1, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            document.drawContents(&painter);
            painter.end();
            int red = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    red += image.pixel(x, y) == qRgb(0xc9, 0x30, 0x2c) ? 1 : 0;
            return red;
        };
        // As written, the bar draws no pixel of its colour.
        QCOMPARE(redPixels(bar), 0);
        // Prepared, it fills at least the whole 300-pixel width over 20 rows.
        QVERIFY(redPixels(backup::previewableHtml(bar)) > 300 * 20);
        // Inside the preview's bordered frame, the border and cell padding take some width, so 250
        // pixels over 20 rows is the bound.
        QVERIFY(redPixels(framed.arg(backup::previewableHtml(bar))) > 250 * 20);
    }
};

// QTEST_MAIN supplies main(), which creates the application object and runs every private slot.
// The moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestBackupPages)
#include "test_backup_pages.moc"
