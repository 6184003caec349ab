// How a step's request is judged, and what the seller reads when one fails.
#include "site/steps.h"

#include <QTest>

using namespace Qt::StringLiterals;

// This is the login site judge compares against. It shares the host with the admin pages in the
// data but uses another port, so only an address on this endpoint counts as the login page.
const toolkit::Endpoint kLogin{u"http"_s, u"127.0.0.1:18084"_s};
using site::Step;
using site::StepFailure;

// Registering StepFailure lets it serve as a data column and as a QFETCH type.
Q_DECLARE_METATYPE(StepFailure)

class TestSteps : public QObject
{
    Q_OBJECT
private slots:
    void judge_data()
    {
        QTest::addColumn<bool>("completed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("finalAddress");
        QTest::addColumn<StepFailure>("expected");
        const QString admin = u"http://127.0.0.1:18083/layout.htm?sid=1"_s;
        const QString login = u"http://127.0.0.1:18084/member/login.jhtml?style=mini&TPL_redirect_url=x"_s;
        // Any status below 400 passes and 400 or above is an error status. An answer not completed
        // is NoAnswer even with status 200.
        QTest::newRow("200") << true << 200 << admin << StepFailure::None;
        // A 302 whose final address is still the admin page is not a failure.
        QTest::newRow("302 kept") << true << 302 << admin << StepFailure::None;
        QTest::newRow("399") << true << 399 << admin << StepFailure::None;
        QTest::newRow("400") << true << 400 << admin << StepFailure::ErrorStatus;
        QTest::newRow("502") << true << 502 << admin << StepFailure::ErrorStatus;
        QTest::newRow("no answer") << false << 0 << admin << StepFailure::NoAnswer;
        QTest::newRow("cut short") << false << 200 << admin << StepFailure::NoAnswer;
        // The login path on the login host means an expired login whatever the scheme or query.
        // The same path on another host, or another page on the login host, does not.
        QTest::newRow("login page") << true << 200 << login << StepFailure::LoginExpired;
        QTest::newRow("login page, https")
            << true << 200 << u"https://127.0.0.1:18084/member/login.jhtml"_s << StepFailure::LoginExpired;
        QTest::newRow("login host, other page")
            << true << 200 << u"http://127.0.0.1:18084/other.htm"_s << StepFailure::None;
        QTest::newRow("login path, other host")
            << true << 200 << u"http://127.0.0.1:18083/member/login.jhtml"_s << StepFailure::None;
    }

    void judge()
    {
        QFETCH(bool, completed);
        QFETCH(int, status);
        QFETCH(QString, finalAddress);
        QFETCH(StepFailure, expected);
        HttpOutcome outcome;
        outcome.completed = completed;
        outcome.status = status;
        outcome.finalAddress = finalAddress;
        QCOMPARE(site::judge(outcome, kLogin), expected);
    }

    // A set cancel flag wins over an outcome that was never completed, which would otherwise be
    // NoAnswer. Cancelling gives no failure text to show.
    void cancelledComesFirst()
    {
        std::atomic_bool cancel = true;
        HttpOutcome outcome;
        outcome.cancel = &cancel;
        QCOMPARE(site::judge(outcome, kLogin), StepFailure::Cancelled);
        QCOMPARE(site::failureText(Step::ShopSign, StepFailure::Cancelled), QString());
    }

    void texts()
    {
        QCOMPARE(site::progressText(Step::CustomContent), u"正在装修自定义模板"_s);
        QCOMPARE(site::progressText(Step::Publication), u"正在发布站点"_s);
        // Each failure text names the step. An expired login asks the seller to log in again
        // instead of retrying, and no failure gives an empty text.
        QCOMPARE(site::failureText(Step::CustomContent, StepFailure::ErrorStatus),
                 u"装修自定义模板失败,店铺未发布,请重试!"_s);
        QCOMPARE(site::failureText(Step::Layout, StepFailure::NoAnswer),
                 u"设置页面布局失败,店铺未发布,请重试!"_s);
        QCOMPARE(site::failureText(Step::ShopSign, StepFailure::LoginExpired),
                 u"装修店招失败,登录已过期,店铺未发布,请重新登录淘宝帐号!"_s);
        QCOMPARE(site::failureText(Step::Publication, StepFailure::NoAnswer),
                 u"站点发布失败,请重试!"_s);
        QCOMPARE(site::failureText(Step::Switch, StepFailure::ErrorStatus),
                 u"模板切换失败,店铺未发布,请重试!"_s);
        QCOMPARE(site::failureText(Step::Layout, StepFailure::None), QString());
    }
};

QTEST_MAIN(TestSteps)
#include "test_steps.moc"
