// The decoration's readings of peer answers: the open API's category list (cats-del), the
// layout page's widget ids, the template switch's sid and the publication answer.
#include "fuzzsupport.h"
#include "targets.h"

#include "decoration/requests.h"
#include "net/codepage.h"

using namespace Qt::StringLiterals;

void fuzzCategories(const uint8_t* data, size_t size)
{
    const QString answer = gbkDecode(fuzz::bytes(data, size));

    const QString catsDel = decoration::catsDelList(answer);
    fuzz::check(!catsDel.contains(u' '), "a space in cats-del");
    const QString body = decoration::categorySaveBody(u"tok"_s, answer.left(512), catsDel);
    fuzz::check(body.endsWith(u"&cats-del="_s + catsDel), "cats-del not last in the body");

    const decoration::WidgetIds ids = decoration::readWidgetIds(answer);
    for (const QString& id : {ids.banner, ids.custom1, ids.custom2})
        fuzz::check(id.isEmpty() || answer.contains(id), "a widget id that the page does not hold");
    decoration::offersTemplateSwitch(answer);
    decoration::newSidFrom(answer);
    decoration::headerWidgetIdFrom(answer);
    decoration::footerWidgetIdFrom(answer);
    decoration::publicationSucceeded(answer);

    // Values from the answer that go into an address cannot add or cut a parameter.
    const ShopContext shop{decoration::newSidFrom(answer), ids.banner, ids.custom1, ids.custom2, catsDel};
    const QString layout = decoration::LayoutPageUrl(u"127.0.0.1:1"_s, shop);
    fuzz::check(layout.count(u'&') == decoration::LayoutPageUrl(u"127.0.0.1:1"_s, ShopContext{}).count(u'&'),
                "an answer's value adds a parameter");
    const QString release = decoration::ReleaseSiteUrl(u"127.0.0.1:1"_s, shop);
    fuzz::check(release.count(u'&') == decoration::ReleaseSiteUrl(u"127.0.0.1:1"_s, ShopContext{}).count(u'&') &&
                    !release.contains(u'#'),
                "an answer's value changes the publish address");
}

ORDALO_FUZZ_TARGET(fuzzCategories)
