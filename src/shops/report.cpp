/*
 * Turns a run's rows into the CSV a spreadsheet opens and writes it under a fresh name in the
 * reports folder. reportCsv builds each line from csvField, which quotes only the fields that need
 * it, and timeText, which leaves unset times blank. saveReport makes the folder, finds a name not
 * yet taken and hands the bytes to toolkit::writeOwnerFile. The outcome functions give each
 * Outcome its shown text and its program name, and outcomeFromName reverses the name by trying
 * each outcome in turn.
 */
#include "shops/report.h"

#include "toolkit/log.h"
#include "toolkit/ownerfile.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace shops {

namespace {

// Quotes a field only when it holds a comma, a quote, CR or LF, and doubles any quote inside: the
// text a"b comes out as "a""b", while abc is returned as it is.
QByteArray csvField(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    const bool quoted =
        bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r');
    if (!quoted)
        return bytes;
    bytes.replace('"', "\"\"");
    return '"' + bytes + '"';
}

QString timeText(const QDateTime& t)
{
    // An unset time, such as the end of a shop still running, gives an empty cell; other times
    // show to the second in the QDateTime's own zone.
    return t.isValid() ? t.toString(u"yyyy-MM-dd HH:mm:ss"_s) : QString();
}

} // namespace

QString outcomeText(Outcome outcome)
{
    switch (outcome) {
    case Outcome::NotStarted:
        return u"未开始"_s;
    case Outcome::Running:
        return u"进行中"_s;
    case Outcome::Done:
        return u"完成"_s;
    case Outcome::Failed:
        return u"失败"_s;
    case Outcome::Skipped:
        return u"跳过"_s;
    }
    // Reached only for a value that none of the cases names; the report then shows an empty cell.
    return {};
}

QString outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::NotStarted:
        return u"notStarted"_s;
    case Outcome::Running:
        return u"running"_s;
    case Outcome::Done:
        return u"done"_s;
    case Outcome::Failed:
        return u"failed"_s;
    case Outcome::Skipped:
        return u"skipped"_s;
    }
    return {};
}

std::optional<Outcome> outcomeFromName(QStringView name)
{
    for (const Outcome outcome :
         {Outcome::NotStarted, Outcome::Running, Outcome::Done, Outcome::Failed, Outcome::Skipped})
        if (name == outcomeName(outcome))
            return outcome;
    // Matching is exact and case-sensitive, so "Done" gives nothing.
    return std::nullopt;
}

QByteArray reportCsv(const QList<Row>& rows)
{
    QByteArray out = "\xEF\xBB\xBF";
    // Appends one record, the header included: fields joined by commas, each passed through
    // csvField, then CRLF.
    const auto line = [&out](const QStringList& fields) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0)
                out += ',';
            out += csvField(fields.at(i));
        }
        out += "\r\n";
    };
    line(
        {u"店铺"_s, u"版本"_s, u"结果"_s, u"步骤"_s, u"原因"_s, u"备份文件"_s, u"开始时间"_s, u"结束时间"_s});
    for (const Row& row : rows) {
        // A step is only named where the shop stopped or is still under way.
        const bool stepShown = row.outcome == Outcome::Failed || row.outcome == Outcome::Running;
        line({row.nick, editionCaption(row.edition), outcomeText(row.outcome),
              stepShown ? row.step : QString(), row.reason, row.backupFile, timeText(row.started),
              timeText(row.ended)});
    }
    return out;
}

QString reportsFolder()
{
    return toolkit::userDataFolder() + "/reports"_L1;
}

QString saveReport(const QList<Row>& rows, const QDateTime& runStarted, const QString& folder, QString* error)
{
    const auto fail = [error](const QString& why) {
        qCWarning(lcShops).noquote() << "report not written:" << why;
        if (error)
            *error = why;
        return QString();
    };
    // The owner-only permissions are set on every save, not only when the folder is first made; if
    // either step fails, nothing is written.
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, toolkit::kOwnerFolder))
        return fail(u"cannot create the reports folder"_s);
    const QString stem = folder + u"/report-"_s + runStarted.toString(u"yyyyMMdd-HHmmss"_s);
    QString path;
    // Tries report-<stamp>.csv, then -1 up to -99, so the third report of runs started in the same
    // second gets "-2"; once all 100 names are taken it gives up instead of writing over one.
    for (int n = 0; n < 100 && path.isEmpty(); ++n) {
        const QString candidate = n == 0 ? stem + u".csv"_s : stem + u"-%1.csv"_s.arg(n);
        if (!QFile::exists(candidate))
            path = candidate;
    }
    if (path.isEmpty())
        return fail(u"no free file name"_s);
    if (QString why; !toolkit::writeOwnerFile(path, reportCsv(rows), &why))
        return fail(why);
    return path;
}

} // namespace shops
