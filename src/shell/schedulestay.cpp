/*
 * Holds the decisions for keeping the program running after its main window closes while timed
 * decorations are still waiting. onClose picks Quit, ToTray or Minimised from three flags, and
 * question gives the prompt for that choice. nextEntry and toolTip build the notification area's
 * text from the schedule book. The tray check goes through a function-local override, so tests can
 * fix its answer without a desktop.
 */
#include "shell/schedulestay.h"

#include "shops/scheduleview.h"

#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

namespace shell {

namespace {

std::optional<bool>& trayOverride()
{
    // Empty until a test sets it; passing std::nullopt hands the answer back to the desktop.
    static std::optional<bool> available;
    return available;
}

} // namespace

bool ScheduleStay::trayAvailable()
{
    return trayOverride() ? *trayOverride() : QSystemTrayIcon::isSystemTrayAvailable();
}

void ScheduleStay::setTrayAvailableForTesting(std::optional<bool> available)
{
    trayOverride() = available;
}

ScheduleStay::Close ScheduleStay::onClose(bool waiting, bool decorating, bool trayAvailable)
{
    // Decorating outranks waiting: with both true the window still quits as usual.
    if (!waiting || decorating)
        return Close::Quit;
    return trayAvailable ? Close::ToTray : Close::Minimised;
}

QString ScheduleStay::question(Close close)
{
    switch (close) {
    case Close::ToTray:
        return u"还有尚未完成的定时装修。关闭窗口后在通知区域继续运行，直到定时装修完成吗？"_s;
    case Close::Minimised:
        return u"还有尚未完成的定时装修。这台电脑的桌面没有通知区域，窗口将最小化继续运行。最小化窗口，直到定时装修完成吗？"_s;
    case Close::Quit:
        break;
    }
    return {};
}

QString ScheduleStay::nextEntry(const shops::ScheduleBook& book, const QDateTime& due)
{
    const QString next = shops::nextDueText(book, due);
    return next.isEmpty() ? u"下次：没有等待的定时装修"_s : next;
}

QString ScheduleStay::toolTip(const QString& caption, const shops::ScheduleBook& book, const QDateTime& due)
{
    return u"%1\n%2"_s.arg(caption, nextEntry(book, due));
}

} // namespace shell
