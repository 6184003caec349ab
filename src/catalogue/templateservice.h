#pragma once

#include "catalogue/templatedetail.h"
#include "net/http.h"

#include <QList>
#include <QString>
#include <functional>

// The maker's template service: five GET requests on its API port, answers read as record
// lists cut at "<item>" or as one document. A failed request reads like an empty answer.

// One record of the recommended list.
struct RecommendedTemplate
{
    QString templatename;
    QString smallpicture;
    QString bigpicture;
    QString templateviewurl;

    bool operator==(const RecommendedTemplate&) const = default;
};

// One entry of a class list; templateid is 0 when its text is no 32-bit signed number.
struct TemplateListEntry
{
    QString templatename;
    qint32 templateid = 0;

    bool operator==(const TemplateListEntry&) const = default;
};

// The detail document: what a decoration needs, plus what the panel shows.
struct TemplateDetailAnswer
{
    TemplateDetail detail;
    QString bigpicture;
    QString templateviewurl;
    QString ontime;
    QString usecount;

    bool operator==(const TemplateDetailAnswer&) const = default;
};

// Addresses, on toolkit::settings().templateApi().
QString recommendedTemplatesAddress();
QString templateListAddress(int templateClass);
QString templateDetailAddress(qint32 templateId);
QString customTemplatePageAddress();
QString templateFeedbackAddress(qint32 templateId);

// A seller picks a template by name from a drop-down: no real catalogue class comes near this
// many, and a box of this many still fills at once. Records past it are not even read.
constexpr qsizetype kMaxTemplateListEntries = 5000;

// Readers over answer text; no network. The lists stop at kMaxTemplateListEntries.
QList<RecommendedTemplate> readRecommendedTemplates(const QString& answer);
QList<TemplateListEntry> readTemplateList(const QString& answer);
TemplateDetailAnswer readTemplateDetail(const QString& answer);
QString readCustomTemplatePicture(const QString& answer);
// Decimal text as a 32-bit signed number, blanks around it allowed; 0 when it is none.
qint32 readTemplateId(const QString& text);
// The template's date as "yyyy-mm-dd". Reads year-month-day dates as our users' systems
// write them ("2011-5-3", "2011/05/03 10:22:00", "2011年5月3日"); empty for anything else,
// so a text that is no date never shows beside another template as if it were one.
QString formatOnTime(const QString& ontime);

// The requests. They block the calling (UI) thread while window events keep running; an
// outcome, when given, says how the request went.
QList<RecommendedTemplate> FetchRecommendedTemplates(HttpOutcome* outcome = nullptr);
QList<TemplateListEntry> FetchTemplateList(int templateClass, HttpOutcome* outcome = nullptr);
TemplateDetailAnswer FetchTemplateDetail(qint32 templateId);
QString FetchCustomTemplatePicture(HttpOutcome* outcome = nullptr);

// A list request that came back as an answer to read: whole, and not an error page.
bool answered(const HttpOutcome& outcome);

// The same requests on threads of their own, for the start: they return at once and the
// answer follows on receiver's thread, unless the receiver is gone first.
bool FetchRecommendedTemplatesInBackground(
    QObject* receiver, std::function<void(const QList<RecommendedTemplate>&, const HttpOutcome&)> done);
bool FetchCustomTemplatePictureInBackground(QObject* receiver,
                                            std::function<void(const QString&, const HttpOutcome&)> done);
// Tells the service a decoration with this template was published. Its text is not read;
// true when the request was answered (whole, and no error status).
bool SendTemplateFeedback(qint32 templateId);
