/*
 * Turns a schedule's states, times, shops and reports into the texts shown by the schedule list,
 * by the questions about a missed time and by the tray, and decides what cancelling does.
 * cancellation() judges a schedule on its own; cancelQuestion() and cancelSchedule() both go by
 * it, so the question asked and the change made to the book agree. Nothing here saves the book;
 * the caller saves it after cancelSchedule().
 */
#include "shops/scheduleview.h"

#include "backup/backupfile.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace shops {

namespace {

QString templateName(const Schedule& schedule)
{
    return schedule.chosen.name;
}

} // namespace

QString phaseText(PhaseState state)
{
    // Each state has its own word; a value outside the switch falls through to an empty text.
    switch (state) {
    case PhaseState::Pending:
        return u"等待"_s;
    case PhaseState::Running:
        return u"进行中"_s;
    case PhaseState::Done:
        return u"完成"_s;
    case PhaseState::Missed:
        return u"已错过"_s;
    case PhaseState::Declined:
        return u"已放弃"_s;
    }
    return {};
}

QString scheduleTimeText(const QDateTime& at)
{
    // Times are kept in UTC and shown in local time, to the minute.
    return at.isValid() ? at.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) : QString();
}

QString revertTimeText(const Schedule& schedule)
{
    // A schedule without a revert shows a fixed text in place of the time, not an empty cell.
    return schedule.hasRevert() ? scheduleTimeText(schedule.revertAt) : u"不还原"_s;
}

QString revertStateText(const Schedule& schedule)
{
    return schedule.hasRevert() ? phaseText(schedule.revert) : QString();
}

QString shopsText(const Schedule& schedule)
{
    QStringList nicks;
    for (const ScheduledShop& shop : schedule.shops)
        nicks << shop.nick;
    return nicks.join(u"、"_s);
}

QString partsText(const decoration::Parts& parts)
{
    return backup::part::displayNamesOf(parts).join(u"、"_s);
}

QString expiredLoginsText(const Schedule& schedule)
{
    return schedule.expiredLogins.isEmpty() ? QString()
                                            : u"需重新登录：%1"_s.arg(schedule.expiredLogins.join(u"、"_s));
}

QString latestReport(const Schedule& schedule)
{
    // The revert's report wins when there is one; otherwise the start's report is used, which may
    // itself be empty, and then the report button stays off.
    return schedule.revertReport.isEmpty() ? schedule.startReport : schedule.revertReport;
}

QString reportsText(const Schedule& schedule)
{
    QStringList reports;
    if (!schedule.startReport.isEmpty())
        reports << u"装修 %1"_s.arg(QFileInfo(schedule.startReport).fileName());
    if (!schedule.revertReport.isEmpty())
        reports << u"还原 %1"_s.arg(QFileInfo(schedule.revertReport).fileName());
    return reports.join(u"；"_s);
}

QString lateQuestion(const Schedule& schedule, SchedulePhase phase)
{
    if (phase == SchedulePhase::Start)
        return u"定时装修“%1”的开始时间 %2 已经错过（电脑关机、睡眠或时钟改变）。现在装修吗？"_s.arg(
            templateName(schedule), scheduleTimeText(schedule.startAt));
    return u"定时装修“%1”的还原时间 %2 已经错过（电脑关机、睡眠或时钟改变）。现在还原吗？"_s.arg(
        templateName(schedule), scheduleTimeText(schedule.revertAt));
}

QString lateRunAnswer(SchedulePhase phase)
{
    return phase == SchedulePhase::Start ? u"现在装修"_s : u"现在还原"_s;
}

QString lapsedText(const Schedule& schedule)
{
    return u"定时装修“%1”的开始时间 %2 和还原时间 %3 都已过去，程序当时没有运行。这次定时装修已放弃，店铺没有改动。"_s
        .arg(templateName(schedule), scheduleTimeText(schedule.startAt), scheduleTimeText(schedule.revertAt));
}

QString expiredLoginsNotice(const Schedule* schedule, const QStringList& nicks)
{
    // The schedule may be null when it has left the book before the notice is made; the notice
    // then names no template or time.
    const QString which =
        schedule ? u"定时装修“%1”（%2）"_s.arg(templateName(*schedule), scheduleTimeText(schedule->startAt))
                 : u"定时装修"_s;
    return u"%1中以下店铺的登录已失效，请在开始前在“店铺管理”中重新登录：\n%2"_s.arg(which,
                                                                                     nicks.join(u'\n'));
}

QString nextDueText(const ScheduleBook& book, const QDateTime& due)
{
    if (!due.isValid())
        return {};
    // The first unfinished schedule whose next due time equals `due` names the entry. A start
    // still awaited makes it a decoration, otherwise a revert: with start Done and revert Pending,
    // the entry reads as a revert. When no schedule matches, only the time is shown.
    for (const Schedule& schedule : book.schedules()) {
        if (schedule.finished() || schedule.nextDue() != due)
            continue;
        const QString what = awaits(schedule.start) ? u"装修"_s : u"还原"_s;
        return u"下次：%1 %2“%3”（%4 个店铺）"_s.arg(scheduleTimeText(due), what, templateName(schedule),
                                                     QString::number(schedule.shops.size()));
    }
    return u"下次：%1"_s.arg(scheduleTimeText(due));
}

CancelEnd cancellation(const Schedule& schedule)
{
    // A run under way, or a finished schedule, cannot be cancelled at all.
    if (schedule.finished() || schedule.start == PhaseState::Running ||
        schedule.revert == PhaseState::Running)
        return CancelEnd::NotCancellable;
    // Any start not yet Done, missed ones included, means nothing was decorated, so the whole
    // schedule can go.
    if (schedule.start != PhaseState::Done)
        return CancelEnd::Removed;
    // The start ran: only a revert still awaited can be given up, and the shops then keep their
    // decoration.
    if (schedule.hasRevert() && awaits(schedule.revert))
        return CancelEnd::RevertDeclined;
    return CancelEnd::NotCancellable;
}

QString cancelQuestion(const Schedule& schedule)
{
    switch (cancellation(schedule)) {
    case CancelEnd::Removed:
        return u"取消定时装修“%1”（%2）吗？到时不会装修以下店铺：\n%3"_s.arg(
            templateName(schedule), scheduleTimeText(schedule.startAt), shopsText(schedule));
    case CancelEnd::RevertDeclined:
        return u"取消定时装修“%1”的还原（%2）吗？以下店铺保持现在的装修：\n%3"_s.arg(
            templateName(schedule), scheduleTimeText(schedule.revertAt), shopsText(schedule));
    case CancelEnd::NotCancellable:
        break;
    }
    return {};
}

CancelEnd cancelSchedule(ScheduleBook& book, const QString& id)
{
    // An id no longer in the book cannot be cancelled.
    const Schedule* found = book.find(id);
    if (!found)
        return CancelEnd::NotCancellable;
    const CancelEnd end = cancellation(*found);
    if (end == CancelEnd::Removed) {
        book.remove(id);
    } else if (end == CancelEnd::RevertDeclined) {
        // Only the revert's state changes; the start's state and the shops' rows stay as they
        // were.
        Schedule declined = *found;
        declined.revert = PhaseState::Declined;
        book.update(declined);
    }
    return end;
}

} // namespace shops
