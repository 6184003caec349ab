#pragma once

#include "backup/store.h"
#include "decoration/sequence.h"
#include "shops/batchrun.h"
#include "shops/shoplogins.h"
#include "toolkit/reentry.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class ShopsWindow;
}
class QTreeWidgetItem;
namespace shops {
class Scheduler;
}

// "店铺管理": the shops the program knows, each with its own login, and one click for the
// shops ticked: a preview of what the main window's template would change in each, or the
// decoration of them all side by side with a report filled as it goes.
class ShopsWindow : public QDialog
{
    Q_OBJECT
public:
    // The template the main window has chosen; nothing while none is, or a newer choice is
    // on its way.
    using ChosenTemplate = std::function<std::optional<shops::BatchTemplate>()>;

    ShopsWindow(shops::ShopLogins& logins, backup::Store store, ChosenTemplate chosen,
                QWidget* parent = nullptr);
    ~ShopsWindow() override;

    Ui::ShopsWindow& ui() const { return *m_ui; }

    // Why the list starts empty (its file did not read); empty: nothing to say.
    void setBookNotice(const QString& notice);
    // What runs the timed decorations ("定时装修"), which lives as long as the program; none:
    // the button is hidden. The notice says why its list starts empty.
    void setScheduler(shops::Scheduler* scheduler, QString bookNotice = {});
    // Fills the list and checks every shop's login with one read each (window events run).
    void load();

    // The folders of the shops ticked, in the list's order.
    QStringList tickedFolders() const;
    void setTicked(const QString& folder, bool ticked);
    decoration::Parts parts() const;
    // The run under way or last run (a decoration, a preview, a restore); null before the first.
    shops::ShopsRun* run() const { return m_run.get(); }
    // The report of the last decoration or restore; empty: none saved.
    QString reportPath() const { return m_reportPath; }

    void AddShopClick();
    void ReloginClick();
    void RemoveShopClick();
    void MakeCurrentClick();
    void CheckLoginsClick();
    void DecorateShopsClick();
    void PreviewShopsClick();
    void RestoreRunClick();
    void StopRunClick();
    void OpenReportClick();
    void ScheduleShopsClick();

    // Texts of the window.
    static constexpr auto kNoTemplateText = QStringView(u"请先在主窗口选择一个模板。");
    static constexpr auto kNoShopTickedText = QStringView(u"请先勾选要装修的店铺。");
    static constexpr auto kNoPartText = QStringView(u"请至少勾选一个要应用的部分。");
    // %1: the template, %2: the shops, one per line.
    static constexpr auto kDecorateQuestion =
        QStringView(u"用模板“%1”装修以下店铺吗？每个店铺装修前都会先备份。\n%2");
    // %1: the shop.
    static constexpr auto kRemoveQuestion =
        QStringView(u"从列表中移除店铺“%1”吗？它的登录信息将被删除，装修备份保留。");
    // %1: the shops, one per line.
    static constexpr auto kRestoreQuestion =
        QStringView(u"把以下店铺还原为本次装修前的备份吗？还原前会先备份店铺现在的装修。\n%1");
    static constexpr auto kUncheckedText = shops::kUncheckedText;
    static constexpr auto kStopQuestion = QStringView(u"正在装修所选店铺。停止吗？未完成的店铺不会发布。");
    static constexpr auto kNoShopText = QStringView(u"此帐号尚未开通店铺，没有加入列表。");
    static constexpr auto kUnnamedShop = QStringView(u"（尚未登录）");
    static constexpr auto kCurrentMark = QStringView(u"（当前）");

signals:
    // The shop is now the main window's: it shows the shop's session.
    void currentChanged(const QString& folder);
    // A run or a login changed what is known of a shop: its session, sid after a switch,
    // draft note (for the main window, when it is the current shop).
    void shopSessionChanged(const QString& folder, const ShopSession& session);
    void templateUseReported(qint32 templateId);

protected:
    void reject() override;

private:
    enum class RunKind
    {
        Decoration,
        Preview,
        Restore,
    };

    void reload();
    // The template, with shops and parts ticked; nothing, after saying what is missing.
    std::optional<shops::BatchTemplate> runInputs();
    QString namesOf(const QStringList& folders) const;
    // The shops' logins checked, and a job for each: a shop whose login does not hold is
    // skipped with the reason. Nothing when the window's close ended the check.
    std::optional<QList<shops::ShopJob>> checkedJobs(const QStringList& folders);
    void decorate(const QStringList& folders, const shops::BatchTemplate& chosen,
                  const decoration::Parts& parts);
    void watch(std::unique_ptr<shops::ShopsRun> run, RunKind kind, const QStringList& folders);
    // Watched, then started with the shops at once of the settings.
    template <typename Run> void launch(std::unique_ptr<Run> run, RunKind kind, const QStringList& folders);
    void openPreview(QTreeWidgetItem* item);
    // One read per shop; false when the window's close ended it.
    bool checkLogins(const QStringList& folders);
    void fillItem(QTreeWidgetItem* item, const shopbook::KnownShop& shop);
    QTreeWidgetItem* itemOf(const QString& folder) const;
    QString selectedFolder() const;
    void logIn(const QString& folder);
    void showRow(int index, const shops::Row& row);
    void runFinished();
    void updateButtons();
    bool busy() const;

    std::unique_ptr<Ui::ShopsWindow> m_ui;
    shops::ShopLogins& m_logins;
    backup::Store m_store;
    ChosenTemplate m_chosen;
    std::unique_ptr<shops::ShopsRun> m_run;
    RunKind m_runKind = RunKind::Decoration;
    QStringList m_runFolders; // the folder of each row of the run
    QString m_runTemplate;
    // The last decoration that finished: what "还原本次装修" puts back.
    struct Decorated
    {
        QStringList folders;
        QList<shops::Row> rows;
    };
    std::optional<Decorated> m_decorated;
    QString m_reportPath;
    std::atomic_bool m_cancel{false};
    toolkit::Reentry m_work; // logins and checks keep events running: no second one meanwhile
    bool m_closeWhenDone = false;
    shops::Scheduler* m_scheduler = nullptr;
    QString m_scheduleNotice;
};
