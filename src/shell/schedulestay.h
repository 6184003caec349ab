#pragma once

#include "shops/schedule.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace shell {

// Whether the program stays when its main window closes while timed decorations are still to
// run, and what the notification area's menu says meanwhile. No window: the main window asks
// and shows, this decides.
class ScheduleStay
{
public:
    enum class Close
    {
        Quit,      // the usual question: nothing is waiting, or the window's own decoration runs
        ToTray,    // asked whether to go on in the notification area
        Minimised, // as ToTray, on a desktop without a notification area
    };

    // Whether the desktop has a notification area; tests choose (nothing: the desktop says).
    static bool trayAvailable();
    static void setTrayAvailableForTesting(std::optional<bool> available);

    // `waiting`: a schedule is pending or a scheduled run is under way.
    static Close onClose(bool waiting, bool decorating, bool trayAvailable);
    // The question for ToTray or Minimised; "是" stays, "否" quits as before. Empty for Quit.
    static QString question(Close close);
    // The program in the notification area ends on its own once nothing is waiting.
    static bool quitsOnItsOwn(bool inTray, bool waiting) { return inTray && !waiting; }

    // The entries of the notification area's menu.
    static constexpr auto kShowEntry = QStringView(u"显示主窗口");
    static constexpr auto kQuitEntry = QStringView(u"退出");
    // "下次：<time and what>", or that nothing is waiting.
    static QString nextEntry(const shops::ScheduleBook& book, const QDateTime& due);
    // What the notification area's icon says when the pointer rests on it.
    static QString toolTip(const QString& caption, const shops::ScheduleBook& book, const QDateTime& due);
};

} // namespace shell
