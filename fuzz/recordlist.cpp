// The template service's answers, from the bytes on the wire, as the catalogue reads them.
#include "fuzzsupport.h"
#include "targets.h"

#include "catalogue/templateservice.h"
#include "net/codepage.h"
#include "net/textutil.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

void fuzzRecordList(const uint8_t* data, size_t size)
{
    const QString answer = gbkDecode(fuzz::bytes(data, size));
    // The number of literal <item> tags is the count both list readers must return, so a dropped
    // or split record is a finding.
    const qsizetype items = answer.count(u"<item>"_s);

    const QList<RecommendedTemplate> recommended = readRecommendedTemplates(answer);
    fuzz::check(recommended.size() == items, "recommended record count");
    const QList<TemplateListEntry> list = readTemplateList(answer);
    fuzz::check(list.size() == items, "template list count");

    const TemplateDetailAnswer detail = readTemplateDetail(answer);
    static const QRegularExpression isoDate(u"^[0-9]{4}-[0-9]{2}-[0-9]{2}$"_s);
    // formatOnTime is tried on the detail's own field and on the whole answer; each result must be
    // empty or exactly a yyyy-MM-dd date.
    const QString date = formatOnTime(detail.ontime);
    fuzz::check(date.isEmpty() || isoDate.match(date).hasMatch(), "formatOnTime wrote no yyyy-MM-dd date");
    const QString whole = formatOnTime(answer);
    fuzz::check(whole.isEmpty() || isoDate.match(whole).hasMatch(), "formatOnTime over the whole answer");
    // These two readers are run only to see that they do not crash; no result is checked.
    readCustomTemplatePicture(answer);
    readTemplateId(answer);
}

ORDALO_FUZZ_TARGET(fuzzRecordList)
