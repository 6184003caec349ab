#pragma once

#include "shops/schedule.h"
#include "shops/scheduler.h"

#include <QDateTime>
#include <QString>

// What the windows of timed decorations say about a schedule, without a window: the list's
// cells, the questions about a missed time, the tray's next entry, and what cancelling does.
namespace shops {

// "等待", "进行中", "完成", "已错过", "已放弃".
QString phaseText(PhaseState state);
// A time as the windows show it, local, to the minute; empty when invalid.
QString scheduleTimeText(const QDateTime& at);
// The revert's time, or "不还原".
QString revertTimeText(const Schedule& schedule);
// The revert's state; empty while there is none.
QString revertStateText(const Schedule& schedule);
// The nicks, joined with "、".
QString shopsText(const Schedule& schedule);
// The parts applied, joined with "、".
QString partsText(const decoration::Parts& parts);
// "需重新登录：nick、nick"; empty when every login held.
QString expiredLoginsText(const Schedule& schedule);
// The report of the schedule's latest run (the revert's, else the start's); empty: none.
QString latestReport(const Schedule& schedule);
// The reports of its runs by file name, each named by its run: "装修 a.csv；还原 b.csv".
QString reportsText(const Schedule& schedule);

// Asked when the start or the revert was missed.
QString lateQuestion(const Schedule& schedule, SchedulePhase phase);
// Its answers: run now ("现在装修" / "现在还原"), or give it up.
QString lateRunAnswer(SchedulePhase phase);
inline constexpr auto kGiveUpAnswer = QStringView(u"放弃");
// Told when both times passed while the program did not run.
QString lapsedText(const Schedule& schedule);
// Told when logins do not hold ahead of a start.
QString expiredLoginsNotice(const Schedule* schedule, const QStringList& nicks);

// "下次：<time> 装修/还原“template”（n 个店铺）" for the schedule due at `due`; empty when none.
QString nextDueText(const ScheduleBook& book, const QDateTime& due);

// What cancelling a schedule does: nothing ran yet, it goes from the book; its start ran, its
// revert is given up; otherwise (finished, or a run under way) nothing.
enum class CancelEnd
{
    Removed,
    RevertDeclined,
    NotCancellable,
};
CancelEnd cancellation(const Schedule& schedule);
// The question "取消定时装修" asks; empty when not cancellable.
QString cancelQuestion(const Schedule& schedule);
// Applies cancellation() to the book (not saved).
CancelEnd cancelSchedule(ScheduleBook& book, const QString& id);

} // namespace shops
