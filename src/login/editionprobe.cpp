#include "login/editionprobe.h"

#include "net/http.h"
#include "net/textutil.h"
#include "toolkit/settings.h"

#include <QLabel>

using namespace Qt::StringLiterals;

QString editionProbeAddress(const QString& tbToken)
{
    return toolkit::settings().shopAdmin().url(
        "/design.htm?action=free_user_action&event_submit_do_free_shoufei=true&_tb_token_="_L1 +
        encodeUnreserved(tbToken));
}

bool probeShopEdition(ShopContext& context, QLabel* shopType)
{
    if (context.edition != Edition::Basic)
        return false;
    const QString answer = HttpGetText(editionProbeAddress(context.TbToken));
    // Sixteen spaces exactly as the site indents the edition name; other white space does not count.
    if (answer.contains(QString(16, u' ') + u"专业版"_s)) {
        context.edition = Edition::Professional;
        shopType->setText(editionCaption(context.edition));
    }
    return true;
}
