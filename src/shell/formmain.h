#pragma once

#include "catalogue/cataloguepanel.h"
#include "decoration/sequence.h"
#include "login/shopsession.h"
#include "toolkit/inputhold.h"
#include "toolkit/reentry.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class Decorator;
class LoginController;
struct LoginControls;
namespace backup {
class Store;
}
namespace shopbook {
class ShopBook;
}
namespace shops {
class ScheduleBook;
class Scheduler;
class ShopLogins;
} // namespace shops
class QSystemTrayIcon;
class QMenu;
class QAction;

namespace Ui {
class FormMain;
}

// The main window. Its controls carry their names as object names (Option1_2 is member 2 of
// the group Option1); the groups are arrays over them, indexed from 0.
class FormMain : public QWidget
{
    Q_OBJECT
public:
    explicit FormMain(QWidget* parent = nullptr);
    ~FormMain() override;

    static QString caption();
    static QIcon windowIconSet();

    // The load: attaches the skin, sets the link pointers, fills the catalogue. Runs once per
    // run, before the window first shows; later calls do nothing.
    void Load();
    bool isLoaded() const { return m_loaded; }

    // Holds the inputs that start work (login, edition probe, decoration, the template
    // choices) as a decoration holds them, and gives each back the state it had; for the update
    // check of the start. Not while a decoration holds them.
    void holdInputs(bool held);
    bool inputsHeld() const { return m_heldInputs.has_value(); }
    // A decoration of the main window, or a timed one, is under way: an update waits for it.
    bool decorating() const;
    Decorator& decorator() const;

    // Closes without the quit question, for the program's own close (after an update).
    void closeByProgram();
    // The quit question, which warns of a decoration under way.
    static QString closeQuestion(bool decorating);

    // The controls, for the parts of the program that wire themselves into the window.
    Ui::FormMain& ui() const { return *m_ui; }
    const CatalogueControls& groups() const { return m_groups; }
    CataloguePanel& catalogue() const { return *m_catalogue; }

    // The shop logged in, kept for the whole run; the window shows it.
    ShopSession& session() { return m_session; }
    const ShopSession& session() const { return m_session; }
    // Its marketplace values.
    ShopContext& shopContext() { return m_session; }
    const ShopContext& shopContext() const { return m_session; }

    // Click handlers. The login and the decoration fill theirs in.
    void Command1Click(); // "登录淘宝": the login window
    void ShopTypeClick(); // the shop edition label: the edition probe
    void Command2Click(); // "开始装修": the decoration
    // The external links.
    void Command5Click();
    void Command6Click();
    void WangPuClick();
    void ShopUrlClick();
    void BackupLinkClick();  // "装修备份": the shop's backups and their restore
    void PreviewLinkClick(); // "预览改动": what the chosen template changes, and "应用所选"
    void ShopsLinkClick();   // "店铺管理": the shops, their logins, runs over several

    // The shops the program knows, read at first need (a login, the shop list).
    shops::ShopLogins& shopLogins();
    // The timed decorations ("定时装修"), read at the start or at first need; what runs them
    // lives as long as the window, with the shop list's logins.
    shops::ScheduleBook& scheduleBook();
    shops::Scheduler& scheduler();
    // A schedule is still to run, or a scheduled run is under way.
    bool schedulesWaiting();
    // The icon in the notification area while the window is closed with schedules waiting;
    // null before the first such close.
    QSystemTrayIcon* trayIcon() const { return m_tray; }

signals:
    // A timed decoration or revert has ended.
    void scheduledRunFinished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setUpLook();
    QList<QWidget*> inputsThatStartWork() const;
    LoginControls loginControls() const;
    // The name of the template chosen, as its list shows it.
    QString chosenTemplateName() const;
    // The main window works on the book's current shop: its login place, its session.
    void showCurrentShop();
    void takeShopSession(const ShopSession& session);
    void recordLogin();
    void recordDecoration();
    // A session the shop list or a scheduled run learnt: the window's when it is the current shop's.
    void takeListedSession(const QString& folder, const ShopSession& session);
    // Runs the schedules pending at the start, after the window shows.
    void startSchedules();
    // The close of the window with schedules waiting, answered "是".
    void stayForSchedules(bool toTray);
    void showFromTray();
    void leaveTray();
    void quitProgram();
    void updateTray();
    void quitIfSchedulesDone();
    void tellExpiredLogins(const QString& id, const QStringList& nicks);
    // Runs `write` holding the shop's lock (backup::ShopLock); while another run writes to
    // the shop, says so and runs nothing.
    void writeLocked(const std::function<void()>& write);

    std::unique_ptr<Ui::FormMain> m_ui;
    CatalogueControls m_groups;
    CataloguePanel* m_catalogue = nullptr;
    Decorator* m_decorator = nullptr;
    LoginController* m_login = nullptr;
    ShopSession m_session;
    std::unique_ptr<backup::Store> m_backups;
    std::unique_ptr<shopbook::ShopBook> m_book;
    std::unique_ptr<shops::ShopLogins> m_shopLogins;
    QString m_bookNotice; // why the shop list starts empty, for its window
    std::unique_ptr<shops::ScheduleBook> m_scheduleBook;
    std::unique_ptr<shops::Scheduler> m_scheduler;
    QString m_scheduleNotice; // why the schedules start empty, for their window
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    QAction* m_trayNext = nullptr;
    bool m_quitOnLastWindowClosed = true; // the program's choice before the tray showed
    bool m_loaded = false;
    std::optional<toolkit::InputHold> m_heldInputs;
    // The close event comes inside close(); while the program's own close is under way, it
    // does not ask. A user's close that comes in while a request waits asks as always.
    toolkit::Reentry m_programCloses;
    // The parts last applied from "预览改动", offered again for the same shop and template.
    struct PreviewTicks
    {
        QString nick;
        qint32 templateId = 0;
        decoration::Parts parts;
    };
    std::optional<PreviewTicks> m_previewTicks;
};
