// "开始装修" in the real main window: the catalogue panel's choice, the lock of the window's
// inputs while a run is under way, and the published shop in the sandbox.
#include "catalogue/cataloguepanel.h"
#include "net/cookiejar.h"
#include "sandbox/sandbox.h"
#include "shell/formmain.h"
#include "toolkit/clock.h"
#include "toolkit/messagebox.h"
#include "toolkit/programfolder.h"
#include "toolkit/settings.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using sandbox::Service;
using toolkit::MessageBox;

class TestFormMainDecoration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void decoratesTheChosenTemplateWithTheWindowLocked();

private:
    template <typename T> T* control(FormMain& form, const QByteArray& name)
    {
        T* w = form.findChild<T*>(QLatin1StringView(name));
        if (!w)
            qFatal("no control %s", name.constData());
        return w;
    }

    sandbox::Sandbox m_sandbox;
    toolkit::Settings m_settings;
    QTemporaryDir m_folder;
};

void TestFormMainDecoration::initTestCase()
{
    QVERIFY2(m_sandbox.start(sandbox::Options::anyPorts()), qPrintable(m_sandbox.errorText()));
    m_settings = m_sandbox.settings();
    toolkit::setSettingsForTesting(&m_settings);
    toolkit::setProgramFolderForTesting(m_folder.path());
    toolkit::setClockForTesting(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    MessageBox::setNextAnswer(MessageBox::AnswerOk);
}

void TestFormMainDecoration::cleanupTestCase()
{
    MessageBox::clearNextAnswer();
    m_sandbox.stop();
    CookieJar::instance().clear();
    toolkit::setClockForTesting(QDateTime());
    toolkit::setProgramFolderForTesting(QString());
    toolkit::setSettingsForTesting(nullptr);
}

void TestFormMainDecoration::decoratesTheChosenTemplateWithTheWindowLocked()
{
    FormMain form;
    auto* command1 = control<QPushButton>(form, "Command1");
    auto* command2 = control<QPushButton>(form, "Command2");
    auto* progress = control<QLabel>(form, "ZxProgress");

    // Nothing is sent before the login.
    m_sandbox.clearRequests();
    command2->click();
    QCOMPARE(MessageBox::takeShown().value(0).text, u"请先登录淘宝帐号!"_s);
    QVERIFY(m_sandbox.requests().isEmpty());

    // The state the login leaves: session cookie, ShopContext and the three captions.
    const int shopId = sandbox::Sandbox::kBasicShopId;
    const auto session = m_sandbox.logIn(u"basic"_s, u"basic123"_s);
    QVERIFY(session);
    CookieJar::instance().storeFromResponse(
        QUrl(m_sandbox.baseUrl(Service::Login) + u"/member/login.jhtml"_s),
        {session->cookieName + '=' + session->cookie + "; Path=/"});
    const sandbox::Shop shop = *m_sandbox.shop(shopId);
    form.shopContext() = {QString::number(shop.sid), QString::fromLatin1(session->token),
                          QString::number(shop.pageId), QString::number(shop.site.layout.headerWidgetId()),
                          QString::number(shop.site.layout.footerWidgetId())};
    control<QLabel>(form, "TbName")->setText(shop.nick);
    control<QLabel>(form, "ShopUrl")->setText(m_sandbox.shopAddress(shopId));
    form.shopContext().edition =
        shop.edition == sandbox::Edition::Professional ? Edition::Professional : Edition::Basic;
    control<QLabel>(form, "ShopType")->setText(sandbox::editionText(shop.edition));

    // The choice in the catalogue panel: a class button, then a template of its list.
    sandbox::TemplateSpec chosen;
    for (const sandbox::TemplateSpec& t : m_sandbox.templates())
        if (t.edition == sandbox::Edition::Basic) {
            chosen = t;
            break;
        }
    const QByteArray index = QByteArray::number(chosen.templateClass);
    auto* option = control<QRadioButton>(form, "Option1_" + index);
    auto* combo = control<QComboBox>(form, "Combo1_" + index);
    option->setChecked(true);
    QTRY_VERIFY(combo->findText(chosen.name) >= 0);
    combo->setCurrentIndex(combo->findText(chosen.name));
    form.catalogue().Combo1Click(chosen.templateClass);
    QCOMPARE(form.catalogue().currentTemplateId(), chosen.id);

    // While the layout request waits, the window's inputs are locked.
    sandbox::Fault hang;
    hang.service = Service::ShopAdmin;
    hang.pathPrefix = "/layout/layoutOpt.htm";
    hang.kind = sandbox::Fault::Kind::Hang;
    hang.times = 1;
    const int faultId = m_sandbox.addFault(hang);
    bool sawLocked = false;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (m_sandbox.requests(Service::ShopAdmin).isEmpty())
            return;
        poll.stop();
        sawLocked = !command1->isEnabled() && !command2->isEnabled() && !option->isEnabled() &&
                    !combo->isEnabled() && form.catalogue().inputsLocked() &&
                    QApplication::overrideCursor() != nullptr;
        m_sandbox.removeFault(faultId);
    });
    poll.start();
    m_sandbox.clearRequests();
    command2->click();

    QVERIFY(sawLocked);
    QCOMPARE(progress->text(), u"站点发布完成!"_s);
    QVERIFY(MessageBox::takeShown().isEmpty());
    QVERIFY(command1->isEnabled());
    QVERIFY(command2->isEnabled());
    QVERIFY(option->isEnabled());
    QVERIFY(combo->isEnabled());
    QVERIFY(!form.catalogue().inputsLocked());
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    const sandbox::Shop after = *m_sandbox.shop(shopId);
    QVERIFY(after.published);
    QCOMPARE(after.published->style.skinValue, chosen.skinValue);
    QCOMPARE(m_sandbox.requests(Service::TemplateApi).size(), 1); // the use report
}

QTEST_MAIN(TestFormMainDecoration)
#include "test_formmain_decoration.moc"
