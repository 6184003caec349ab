// The decoration's readings of peer answers: the open API's category list (cats-del), the
// layout page's widget ids, the template switch's sid and the publication answer.
#include "fuzzsupport.h"
#include "targets.h"

#include "site/requests.h"
#include "net/codepage.h"

using namespace Qt::StringLiterals;

void fuzzCategories(const uint8_t* data, size_t size)
{
    const QString answer = gbkDecode(fuzz::bytes(data, size));

    const QString catsDel = site::catsDelList(answer);
    fuzz::check(!catsDel.contains(u' '), "a space in cats-del");
    const QString body = site::categorySaveBody(u"tok"_s, answer.left(512), catsDel);
    fuzz::check(body.endsWith(u"&cats-del="_s + catsDel), "cats-del not last in the body");

    const site::WidgetIds ids = site::readWidgetIds(answer);
    for (const QString& id : {ids.banner, ids.custom1, ids.custom2})
        fuzz::check(id.isEmpty() || answer.contains(id), "a widget id that the page does not hold");
    site::offersTemplateSwitch(answer);
    site::newSidFrom(answer);
    site::headerWidgetIdFrom(answer);
    site::footerWidgetIdFrom(answer);
    site::publicationSucceeded(answer);

    // Values from the answer that go into an address cannot add or cut a parameter.
    const toolkit::Endpoint kAdmin{u"http"_s, u"127.0.0.1:1"_s};
    const ShopContext shop{site::newSidFrom(answer), ids.banner, ids.custom1, ids.custom2, catsDel};
    const QString layout = site::LayoutPageUrl(kAdmin, shop);
    fuzz::check(layout.count(u'&') == site::LayoutPageUrl(kAdmin, ShopContext{}).count(u'&'),
                "an answer's value adds a parameter");
    const QString release = site::ReleaseSiteUrl(kAdmin, shop);
    fuzz::check(release.count(u'&') == site::ReleaseSiteUrl(kAdmin, ShopContext{}).count(u'&') &&
                    !release.contains(u'#'),
                "an answer's value changes the publish address");
}

ORDALO_FUZZ_TARGET(fuzzCategories)
