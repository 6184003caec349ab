/*
 * Builds the template service's request addresses on the configured API base, reads its answers
 * into records, and joins the two into blocking and background requests. Each Fetch function pairs
 * one address builder with one reader. The address goes to HttpGetText or HttpGetTextInBackground,
 * and the answer text goes to the matching reader. The list readers cut the text into pieces with
 * readRecordList at the item marker, capped at kMaxTemplateListEntries, and read named elements
 * from each piece. The detail and custom-picture readers read named elements from the whole text.
 */
#include "catalogue/templateservice.h"

#include "net/http.h"
#include "net/textutil.h"
#include "toolkit/settings.h"

#include <QDate>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Both list answers are cut into records at this marker, so the two list readers share it.
const QString kItemMarker = u"<item>"_s;

QString apiAddress(QLatin1StringView pathAndQuery)
{
    // The settings' template API object turns the path and query into a full address. Callers
    // append an id or class number after this returns, so that number ends the query.
    return toolkit::settings().templateApi().url(QString(pathAndQuery));
}

} // namespace

QString recommendedTemplatesAddress()
{
    return apiAddress("/Api/User/GovermentTemplate.aspx"_L1);
}

QString templateListAddress(int templateClass)
{
    // Example: class 2 gives the list address whose query ends in templateclass=2.
    return apiAddress("/api/User/TemplateList.aspx?templateclass="_L1) + QString::number(templateClass);
}

QString templateDetailAddress(qint32 templateId)
{
    return apiAddress("/api/User/Templatedetail.aspx?templateid="_L1) + QString::number(templateId);
}

QString customTemplatePageAddress()
{
    return apiAddress("/Api/User/DefineTemplatePage.aspx"_L1);
}

QString templateFeedbackAddress(qint32 templateId)
{
    return apiAddress("/Api/User/FeedBackTemplate.aspx?templateid="_L1) + QString::number(templateId);
}

QList<RecommendedTemplate> readRecommendedTemplates(const QString& answer)
{
    QList<RecommendedTemplate> records;
    // The cap goes into the cutting itself, so pieces past the 5000th are never read. The four
    // values fill RecommendedTemplate in member order: name, small picture, big picture, view
    // address.
    for (const QString& piece : readRecordList(answer, kItemMarker, kMaxTemplateListEntries)) {
        records.append({elementValue(piece, u"templatename"_s), elementValue(piece, u"smallpicture"_s),
                        elementValue(piece, u"bigpicture"_s), elementValue(piece, u"templateviewurl"_s)});
    }
    return records;
}

qint32 readTemplateId(const QString& text)
{
    bool ok = false;
    // Blanks around the digits are trimmed first. toInt fails on empty text, on other characters
    // and on values outside qint32, and the id is then 0. Example: " 42 " gives 42, "42a" gives 0.
    const qint32 id = text.trimmed().toInt(&ok);
    return ok ? id : 0;
}

QList<TemplateListEntry> readTemplateList(const QString& answer)
{
    QList<TemplateListEntry> entries;
    for (const QString& piece : readRecordList(answer, kItemMarker, kMaxTemplateListEntries))
        entries.append(
            {elementValue(piece, u"templatename"_s), readTemplateId(elementValue(piece, u"templateid"_s))});
    return entries;
}

TemplateDetailAnswer readTemplateDetail(const QString& answer)
{
    // Every field is read from the whole answer rather than from item pieces, because the detail
    // answer is one document.
    const auto value = [&answer](const char16_t* name) {
        return elementValue(answer, QString::fromUtf16(name));
    };
    TemplateDetailAnswer a;
    a.detail.shopversion = value(u"shopversion");
    a.detail.shopbanner = value(u"shopbanner");
    a.detail.define9501 = value(u"define9501");
    a.detail.define9502 = value(u"define9502");
    a.detail.define750 = value(u"define750");
    a.detail.shopclassinfo = value(u"shopclassinfo");
    a.detail.backgroundcolor = value(u"backgroundcolor");
    a.detail.skincolor = value(u"skincolor");
    a.bigpicture = value(u"bigpicture");
    a.templateviewurl = value(u"templateviewurl");
    a.ontime = value(u"ontime");
    a.usecount = value(u"usecount");
    return a;
}

QString formatOnTime(const QString& ontime)
{
    // The pattern is static, so it compiles once. Groups 1 to 3 hold year, month and day of the
    // form with dashes, slashes or dots. Groups 4 and 5 hold month and day of the form with the
    // year, month and day signs. An optional time (hours and minutes, then optional seconds and
    // fraction) may follow and is dropped.
    static const QRegularExpression datePattern(
        uR"(^([0-9]{4})(?:[-/.]([0-9]{1,2})[-/.]([0-9]{1,2})|年([0-9]{1,2})月([0-9]{1,2})日)(?:[ T][0-9]{1,2}:[0-9]{2}(?::[0-9]{2}(?:\.[0-9]+)?)?)?$)"_s);
    const QRegularExpressionMatch m = datePattern.match(ontime.trimmed());
    if (!m.hasMatch())
        return QString();
    // Only the form with signs fills group 4, so its length picks which pair of groups holds month
    // and day.
    const bool chinese = m.capturedLength(4) > 0;
    const QDate date(m.captured(1).toInt(), m.captured(chinese ? 4 : 2).toInt(),
                     m.captured(chinese ? 5 : 3).toInt());
    // QDate refuses impossible days: "2011-2-30" matches the pattern but gives an invalid date, so
    // the result is empty. "2011/5/3 10:22" becomes "2011-05-03".
    return date.isValid() ? date.toString(u"yyyy-MM-dd"_s) : QString();
}

QString readCustomTemplatePicture(const QString& answer)
{
    return elementValue(answer, u"definetemplateurl"_s);
}

QList<RecommendedTemplate> FetchRecommendedTemplates(HttpOutcome* outcome)
{
    // The outcome pointer, null included, goes to HttpGetText unchanged.
    return readRecommendedTemplates(HttpGetText(recommendedTemplatesAddress(), QString(), outcome));
}

QList<TemplateListEntry> FetchTemplateList(int templateClass, HttpOutcome* outcome)
{
    return readTemplateList(HttpGetText(templateListAddress(templateClass), QString(), outcome));
}

TemplateDetailAnswer FetchTemplateDetail(qint32 templateId)
{
    // This fetch takes no outcome, so a caller can tell a failed request only by fields the reader
    // left empty. The command line's fetchTemplate treats an empty shopversion that way.
    return readTemplateDetail(HttpGetText(templateDetailAddress(templateId)));
}

QString FetchCustomTemplatePicture(HttpOutcome* outcome)
{
    return readCustomTemplatePicture(HttpGetText(customTemplatePageAddress(), QString(), outcome));
}

bool answered(const HttpOutcome& outcome)
{
    // A request that did not complete counts as unanswered, and so does any status from 400 up.
    // Example: a 404 gives false.
    return outcome.completed && outcome.status < 400;
}

bool FetchRecommendedTemplatesInBackground(
    QObject* receiver, std::function<void(const QList<RecommendedTemplate>&, const HttpOutcome&)> done)
{
    // done is moved into the callback, so it lives as long as the request does. The text is turned
    // into records inside the callback, so done receives records rather than text.
    return HttpGetTextInBackground(recommendedTemplatesAddress(), receiver,
                                   [done = std::move(done)](const QString& text, const HttpOutcome& outcome) {
                                       done(readRecommendedTemplates(text), outcome);
                                   });
}

bool FetchCustomTemplatePictureInBackground(QObject* receiver,
                                            std::function<void(const QString&, const HttpOutcome&)> done)
{
    return HttpGetTextInBackground(customTemplatePageAddress(), receiver,
                                   [done = std::move(done)](const QString& text, const HttpOutcome& outcome) {
                                       done(readCustomTemplatePicture(text), outcome);
                                   });
}

bool SendTemplateFeedback(qint32 templateId)
{
    HttpOutcome outcome;
    // The answer text is thrown away; only the outcome decides the result.
    HttpGetText(templateFeedbackAddress(templateId), QString(), &outcome);
    return answered(outcome);
}
