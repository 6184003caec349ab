#include "decoration/checks.h"

using namespace Qt::StringLiterals;

namespace decoration {

std::optional<Refusal> refusalFor(const CheckInputs& in)
{
    const QString reminder = u"提醒"_s;
    if (in.edition == Edition::NoShop)
        return Refusal{u"未开店帐号不能装修!"_s, reminder};
    if (in.tbName.isEmpty() || in.shopUrl.isEmpty() || in.edition == Edition::None)
        return Refusal{u"请先登录淘宝帐号!"_s, reminder};
    if (!in.templateClassChosen)
        return Refusal{u"请先选择装修模板!"_s, reminder};
    // The template shown is not the one whose detail is at hand until its answer arrives;
    // the seller clicks again a moment later rather than getting the previous template.
    if (in.templateChoicePending)
        return Refusal{u"模板信息正在加载,请稍候再点击装修按钮!"_s, reminder};
    const QString caption = editionCaption(in.edition);
    if (caption != in.shopversion)
        return Refusal{caption + u"只能使用"_s + caption.right(3) + u"模板!"_s, u"警告"_s};
    return std::nullopt;
}

} // namespace decoration
