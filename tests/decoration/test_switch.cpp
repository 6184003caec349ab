// The template switch of a professional shop, against a peer whose answers the test writes.
#include "decorationwindow.h"
#include "support/overrides.h"
#include "support/testserver.h"
#include "toolkit/messagebox.h"

#include <QTest>
#include <mutex>

using namespace Qt::StringLiterals;
using toolkit::MessageBox;

namespace {

// A shop-administration site that still offers the new template system, whatever is done.
class SwitchPeer
{
public:
    std::string switchAnswer = R"({"url":"http://admin/x.htm?sid=NEW9","ok":true})";

    SwitchPeer()
    {
        m_server.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(m_mutex);
                m_targets.append(QString::fromStdString(req.target));
            }
            std::string body = "<html>ok</html>";
            // The layout page carries a GBK-encoded link, and it is in every answer, so the window
            // finds the switch on offer however often it switches. The front page holds two
            // elements with data-widgetid 23 and 33, whose data-id values 1234 and 5678 become the
            // fourth and fifth fields of the shop context after a switch.
            if (req.path == "/layout.htm")
                body = "<html><a "
                       "href=\"switch\">\xD2\xBB\xBC\xFC\xCA\xB9\xD3\xC3\xD0\xC2\xC4\xA3\xB0\xE5</a></html>";
            else if (req.path == "/jsonResult.htm")
                body = switchAnswer;
            else if (req.path == "/shop/front.htm")
                body = R"(<div class="J_TModule" data-widgetid="23" data-id="1234" data-max="1"></div>)"
                       R"(<div data-widgetid="33" data-id="5678" data-max="1"></div>)";
            // Every answer is declared as GBK, the layout page's link included.
            res.set_content(body, "text/html; charset=gbk");
        });
        m_server.start();
        // Members are built before the body runs, so the settings object exists here and the admin
        // host can be pointed at the running server. Because m_settings is declared after
        // m_server, it is destroyed first.
        m_settings.settings().shopAdminHost = m_server.hostAndPort();
    }

    QString frontPage() const { return m_server.base() + u"/shop/front.htm"_s; }
    // The list is emptied as it is returned, so each check sees only the requests made since the
    // previous call.
    QStringList takeTargets()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_targets, {});
    }

private:
    TestServer m_server;
    testsupport::ScopedSettings m_settings{toolkit::Settings::defaults()};
    // Guards m_targets, which the server's handler appends to on its own thread while the test
    // reads it on the test thread.
    std::mutex m_mutex;
    QStringList m_targets;
};

} // namespace

class TestSwitch : public QObject
{
    Q_OBJECT
private slots:
    // Each test gets a fresh ScopedMessageBoxAnswer set to AnswerOk, and cleanup ends it before
    // the next test starts.
    void init() { m_answers.emplace(MessageBox::AnswerOk); }
    void cleanup() { m_answers.reset(); }

    void switchesAgainWhileTheOfferStays();
    void switchWithoutNewSidKeepsTheOldOne();

private:
    std::optional<testsupport::ScopedMessageBoxAnswer> m_answers;
};

void TestSwitch::switchesAgainWhileTheOfferStays()
{
    // The peer is declared before the window, so the window is destroyed while the peer and its
    // settings still stand.
    SwitchPeer peer;
    DecorationWindow w;
    w.logIn(u"店主"_s, peer.frontPage(), Edition::Professional);
    w.Option1[1]->setChecked(true);
    w.detail.shopversion = u"旺铺专业版"_s;
    // Before the switch, the context holds sid OLD1, token T0k, page P5 and widget ids 11 and 22.
    // After it, the sid is NEW9, taken from the switch answer's url, and the ids are 1234 and
    // 5678, read from the front page.
    w.context() = {u"OLD1"_s, u"T0k"_s, u"P5"_s, u"11"_s, u"22"_s, Edition::Professional};

    // The expected order is: the layout page with the old sid, then the switch request with the
    // old sid and token, then publication under the new sid, then the front page. The second
    // option is checked here, and the switch request carries opt=1.
    w.Command2->click();
    QCOMPARE(peer.takeTargets(),
             (QStringList{u"/layout.htm?sid=OLD1&pageId=P5"_s,
                          u"/jsonResult.htm?ajax=true&sid=OLD1&_tb_token_=T0k&action=transfer%2FSwitchAction"
                          u"&event_submit_do_bakAndSwitchToNew=true&opt=1"_s,
                          u"/releaseSite.htm?_input_charset=utf-8&sid=NEW9&_tb_token_=T0k"_s,
                          u"/shop/front.htm"_s}));
    QCOMPARE(w.shop,
             (ShopContext{u"NEW9"_s, u"T0k"_s, u"P5"_s, u"1234"_s, u"5678"_s, Edition::Professional}));
    auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, u"模板切换完毕,请重新点击装修按钮进行装修!"_s);
    QCOMPARE(shown[0].title, u"提示"_s);
    QCOMPARE(shown[0].icon, MessageBox::Information);
    QCOMPARE(shown[0].buttons, MessageBox::Ok);
    // The switch ends without any decoration run, and the button is usable again.
    QVERIFY(w.progress.isEmpty()); // nothing decorated
    QVERIFY(w.Command2->isEnabled());
    QCOMPARE(w.inputLocks, (QList<bool>{true, false}));

    // The layout page still offers the move: the next click switches again, with the new sid.
    peer.switchAnswer = R"({"url":"http://admin/x.htm?sid=NEW10","ok":true})";
    // The second switch starts from NEW9, which the first switch left in the context, and ends
    // with NEW10 from the changed answer.
    w.Command2->click();
    const QStringList second = peer.takeTargets();
    QCOMPARE(second.size(), 4);
    QCOMPARE(second[0], u"/layout.htm?sid=NEW9&pageId=P5"_s);
    QCOMPARE(second[2], u"/releaseSite.htm?_input_charset=utf-8&sid=NEW10&_tb_token_=T0k"_s);
    QCOMPARE(w.shop.Sid, u"NEW10"_s);
    QCOMPARE(MessageBox::takeShown().size(), 1);
    QVERIFY(w.progress.isEmpty());
}

void TestSwitch::switchWithoutNewSidKeepsTheOldOne()
{
    SwitchPeer peer;
    // An answer without a url, so no new sid can be read from it.
    peer.switchAnswer = R"({"ok":false,"message":"busy"})";
    DecorationWindow w;
    w.logIn(u"店主"_s, peer.frontPage(), Edition::Professional);
    w.Option1[0]->setChecked(true);
    w.detail.shopversion = u"旺铺专业版"_s;
    const ShopContext before{u"OLD1"_s, u"T0k"_s, u"P5"_s, u"11"_s, u"22"_s, Edition::Professional};
    w.context() = before;

    w.Command2->click();
    const QStringList targets = peer.takeTargets();
    // After a failed switch the window neither publishes nor reads the front page again.
    QCOMPARE(targets.size(), 2); // layout page and switch; no publication, no front page
    QVERIFY(targets[1].startsWith(u"/jsonResult.htm?"_s));
    // The whole context is kept, the old sid included.
    QCOMPARE(w.shop, before);
    const auto shown = MessageBox::takeShown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, u"模板切换失败,请重试!"_s);
    QCOMPARE(shown[0].title, u"提醒"_s);
    QCOMPARE(shown[0].icon, MessageBox::Warning);
    QCOMPARE(shown[0].buttons, MessageBox::Ok);
    QVERIFY(w.Command2->isEnabled());
}

QTEST_MAIN(TestSwitch)
#include "test_switch.moc"
