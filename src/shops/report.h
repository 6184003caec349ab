#pragma once

#include "login/edition.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

// The report of a run over several shops: a row per shop, filled while the run goes on, and
// the file a spreadsheet opens. A shop's login (cookies, sid, token) is never part of it.
namespace shops {

enum class Outcome
{
    NotStarted, // 未开始: the run stopped before the shop's turn
    Running,    // 进行中
    Done,       // 完成: published
    Failed,     // 失败: stopped at a step, not published
    Skipped,    // 跳过: nothing written, for the reason given
};

// What the report says for the outcome, e.g. "完成".
QString outcomeText(Outcome outcome);
// The outcome's name where a program reads it (the command line's JSON, the schedules' file):
// "notStarted", "running", "done", "failed", "skipped".
QString outcomeName(Outcome outcome);
// Nothing for a name that is none of these.
std::optional<Outcome> outcomeFromName(QStringView name);

struct Row
{
    QString nick;
    Edition edition = Edition::None;
    Outcome outcome = Outcome::NotStarted;
    // While the shop runs, the progress text of its step ("正在装修店招"); once it failed, the
    // name of the step it stopped at ("装修店招"); empty otherwise.
    QString step;
    QString reason;     // why it failed or was skipped
    QString backupFile; // the backup taken before the first write; empty: none
    QDateTime started;  // invalid until the shop's turn
    QDateTime ended;
    bool operator==(const Row&) const = default;
};

// The rows as CSV: UTF-8 with a byte-order mark (a spreadsheet then reads the Chinese as such),
// fields quoted as RFC 4180 says where they need it, lines ended by CRLF, a header line first.
QByteArray reportCsv(const QList<Row>& rows);

// Where reports are kept: <data folder>/reports.
QString reportsFolder();
// Writes the report whole, readable by its owner only, under a new name in `folder`; the
// file's path, or empty with the reason when it could not be written.
QString saveReport(const QList<Row>& rows, const QDateTime& runStarted,
                   const QString& folder = reportsFolder(), QString* error = nullptr);

} // namespace shops

Q_DECLARE_METATYPE(shops::Row)
