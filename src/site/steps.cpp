#include "site/steps.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace site {

QString stepName(Step step)
{
    switch (step) {
    case Step::SwitchCheck:
        return u"读取店铺布局"_s;
    case Step::Switch:
        return u"模板切换"_s;
    case Step::SwitchRelease:
        return u"发布新模板站点"_s;
    case Step::FrontPage:
        return u"读取店铺首页"_s;
    case Step::Layout:
        return u"设置页面布局"_s;
    case Step::Style:
        return u"设置页面样式配色"_s;
    case Step::WidgetIds:
        return u"获取各部件编号"_s;
    case Step::ShopSign:
        return u"装修店招"_s;
    case Step::CustomContent:
        return u"装修自定义模板"_s;
    case Step::Categories:
        return u"配置宝贝分类信息"_s;
    case Step::Publication:
        return u"站点发布"_s;
    }
    return {};
}

QString progressText(Step step)
{
    return step == Step::Publication ? u"正在发布站点"_s : u"正在"_s + stepName(step);
}

bool landedOnLogin(const QString& finalAddress, const toolkit::Endpoint& login)
{
    return login.hosts(finalAddress) && QUrl(finalAddress).path().startsWith("/member/login"_L1);
}

bool refusesChange(const QString& answer)
{
    return answer.contains("\"success\":false"_L1);
}

StepFailure judge(const HttpOutcome& outcome, const toolkit::Endpoint& login)
{
    if (outcome.cancel && outcome.cancel->load())
        return StepFailure::Cancelled;
    if (outcome.certificateRejected)
        return StepFailure::Untrusted;
    if (!outcome.completed)
        return StepFailure::NoAnswer;
    // Before the status: the login page itself answers 200.
    if (landedOnLogin(outcome.finalAddress, login))
        return StepFailure::LoginExpired;
    if (outcome.status >= 400)
        return StepFailure::ErrorStatus;
    return StepFailure::None;
}

QString failureText(Step step, StepFailure failure)
{
    switch (failure) {
    case StepFailure::None:
    case StepFailure::Cancelled:
        return {};
    case StepFailure::LoginExpired:
        return stepName(step) + u"失败,登录已过期,店铺未发布,请重新登录淘宝帐号!"_s;
    case StepFailure::Untrusted:
        // Nothing was sent, the publication's request included: no "try again" that would not help.
        return stepName(step) + u"失败,对方网站的安全证书无法验证,连接已中止,店铺未发布!"_s;
    case StepFailure::NoAnswer:
    case StepFailure::ErrorStatus:
        break;
    }
    // The publication's request may have reached the site before its answer was lost: the
    // seller is told what the unpublished answer says, and tries again.
    if (step == Step::Publication)
        return u"站点发布失败,请重试!"_s;
    return stepName(step) + u"失败,店铺未发布,请重试!"_s;
}

} // namespace site
