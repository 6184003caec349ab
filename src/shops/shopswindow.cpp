/*
 * Shows every shop of the book with a tick for batch runs, its login state, its last decoration
 * and its newest backup. Logins and login checks go through ShopLogins under m_work, which turns
 * away nested calls while window events keep running. Decoration, preview and restore each check
 * the chosen shops' logins again, build jobs and launch a single ShopsRun held in m_run. Its rows
 * are shown as they change, and its ends go back to ShopLogins when it finishes. currentChanged
 * and shopSessionChanged tell the main window when its shop or a shop's session changes here.
 */
#include "shops/shopswindow.h"

#include "backup/changeswindow.h"
#include "login/logincontroller.h"
#include "net/cookiejar.h"
#include "shops/batchpreview.h"
#include "shops/batchrestore.h"
#include "shops/schedulewindow.h"
#include "toolkit/clock.h"
#include "toolkit/desktop.h"
#include "toolkit/messagebox.h"
#include "toolkit/settings.h"
#include "ui_shopswindow.h"

#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

using namespace Qt::StringLiterals;
using login::LoginState;
using toolkit::MessageBox;

namespace {

// The run's columns come right after the login state: they are what a seller watches.
enum Column
{
    // The kShop column holds the tick box and, under Qt::UserRole, the folder that every lookup of
    // a row relies on.
    kShop,
    kEdition,
    kLogin,
    kOutcome,
    kNote,
    kTime,
    kLastDecoration,
    kNewestBackup,
    kAddress,
    kBackupFile,
};

// An invalid time, such as never decorated or no backup, gives an empty cell rather than a date.
QString timeText(const QDateTime& at)
{
    return at.isValid() ? at.toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s) : QString();
}

// Example: a shop decorated with template T and outcome O reads as the time, then T in curly
// quotes, then O. A missing template or outcome simply drops out, and with no time the cell is
// empty.
QString lastDecorationText(const shopbook::KnownShop& shop)
{
    if (!shop.lastDecorationAt.isValid())
        return {};
    QStringList parts{timeText(shop.lastDecorationAt)};
    if (!shop.lastTemplate.isEmpty())
        parts << u"“%1”"_s.arg(shop.lastTemplate);
    if (!shop.lastOutcome.isEmpty())
        parts << shop.lastOutcome;
    return parts.join(u' ');
}

} // namespace

ShopsWindow::ShopsWindow(shops::ShopLogins& logins, backup::Store store, ChosenTemplate chosen,
                         QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ShopsWindow>()), m_logins(logins), m_store(std::move(store)),
      m_chosen(std::move(chosen))
{
    // The schedule button stays hidden until setScheduler hands in a scheduler.
    m_ui->setupUi(this);
    m_ui->BookNotice->hide();
    m_ui->ShopList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_ui->ShopList->header()->setStretchLastSection(false);
    connect(m_ui->AddShop, &QPushButton::clicked, this, &ShopsWindow::AddShopClick);
    connect(m_ui->Relogin, &QPushButton::clicked, this, &ShopsWindow::ReloginClick);
    connect(m_ui->RemoveShop, &QPushButton::clicked, this, &ShopsWindow::RemoveShopClick);
    connect(m_ui->MakeCurrent, &QPushButton::clicked, this, &ShopsWindow::MakeCurrentClick);
    connect(m_ui->CheckLogins, &QPushButton::clicked, this, &ShopsWindow::CheckLoginsClick);
    connect(m_ui->DecorateShops, &QPushButton::clicked, this, &ShopsWindow::DecorateShopsClick);
    connect(m_ui->StopRun, &QPushButton::clicked, this, &ShopsWindow::StopRunClick);
    connect(m_ui->OpenReport, &QPushButton::clicked, this, &ShopsWindow::OpenReportClick);
    connect(m_ui->PreviewShops, &QPushButton::clicked, this, &ShopsWindow::PreviewShopsClick);
    connect(m_ui->RestoreRun, &QPushButton::clicked, this, &ShopsWindow::RestoreRunClick);
    connect(m_ui->ScheduleShops, &QPushButton::clicked, this, &ShopsWindow::ScheduleShopsClick);
    m_ui->ScheduleShops->hide();
    connect(m_ui->ShopList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { openPreview(item); });
    connect(m_ui->CloseButton, &QPushButton::clicked, this, &ShopsWindow::reject);
    connect(m_ui->ShopList, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });

    // The template label is read only once here; each run asks m_chosen again, so a run always
    // uses the template as it is at that moment.
    const std::optional<shops::BatchTemplate> t = m_chosen ? m_chosen() : std::nullopt;
    m_ui->TemplateLabel->setText(t ? u"模板：%1"_s.arg(t->name) : kNoTemplateText.toString());
    // Logins are not checked here; load() does that after filling the list.
    reload();
}

ShopsWindow::~ShopsWindow() = default;

void ShopsWindow::setBookNotice(const QString& notice)
{
    m_ui->BookNotice->setText(notice);
    m_ui->BookNotice->setVisible(!notice.isEmpty());
}

void ShopsWindow::setScheduler(shops::Scheduler* scheduler, QString bookNotice)
{
    m_scheduler = scheduler;
    m_scheduleNotice = std::move(bookNotice);
    m_ui->ScheduleShops->setVisible(scheduler != nullptr);
}

// The list is filled first so that the check's "checking" texts have rows to appear on.
void ShopsWindow::load()
{
    reload();
    CheckLoginsClick();
}

// Busy while a login or check holds m_work, or while a run is going. Almost every action refuses
// while this is true.
bool ShopsWindow::busy() const
{
    return m_work.active() || (m_run && m_run->isRunning());
}

// Rebuilds every row from the book, carrying ticks and the selection over by folder, so a shop
// removed meanwhile just loses its tick. The rebuild also blanks the run columns, which is why
// runFinished shows each run row again after calling this.
void ShopsWindow::reload()
{
    const QStringList ticked = tickedFolders();
    const QString selected = selectedFolder();
    m_ui->ShopList->clear();
    for (const shopbook::KnownShop& shop : m_logins.book().shops()) {
        auto* item = new QTreeWidgetItem(m_ui->ShopList);
        item->setData(kShop, Qt::UserRole, shop.folder);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(kShop, ticked.contains(shop.folder) ? Qt::Checked : Qt::Unchecked);
        fillItem(item, shop);
        if (shop.folder == selected)
            m_ui->ShopList->setCurrentItem(item);
    }
    updateButtons();
}

// The current shop is bolded and marked. Edition::None leaves the edition blank. The newest backup
// is looked up by nick, so an unnamed shop shows none.
void ShopsWindow::fillItem(QTreeWidgetItem* item, const shopbook::KnownShop& shop)
{
    const login::LoginCheck check = m_logins.check(shop.folder);
    const bool current = shop.folder == m_logins.book().current();
    QString name = shop.nick.isEmpty() ? kUnnamedShop.toString() : shop.nick;
    if (current)
        name += kCurrentMark;
    item->setText(kShop, name);
    QFont font = item->font(kShop);
    font.setBold(current);
    item->setFont(kShop, font);
    item->setText(kEdition, shop.edition == Edition::None ? QString() : editionCaption(shop.edition));
    item->setText(kAddress, shop.shopUrl);
    item->setText(kLogin, login::loginStateText(check.state));
    item->setText(kLastDecoration, lastDecorationText(shop));
    item->setText(kNewestBackup,
                  shop.nick.isEmpty() ? QString() : timeText(m_store.newestTakenAt(shop.nick)));
}

// Linear search by folder; nullptr when the folder is no longer listed, such as a shop removed
// since a run began.
QTreeWidgetItem* ShopsWindow::itemOf(const QString& folder) const
{
    for (int i = 0; i < m_ui->ShopList->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* item = m_ui->ShopList->topLevelItem(i);
            item->data(kShop, Qt::UserRole).toString() == folder)
            return item;
    return nullptr;
}

QString ShopsWindow::selectedFolder() const
{
    const QTreeWidgetItem* item = m_ui->ShopList->currentItem();
    return item ? item->data(kShop, Qt::UserRole).toString() : QString();
}

QStringList ShopsWindow::tickedFolders() const
{
    QStringList folders;
    for (int i = 0; i < m_ui->ShopList->topLevelItemCount(); ++i)
        if (const QTreeWidgetItem* item = m_ui->ShopList->topLevelItem(i);
            item->checkState(kShop) == Qt::Checked)
            folders << item->data(kShop, Qt::UserRole).toString();
    return folders;
}

void ShopsWindow::setTicked(const QString& folder, bool ticked)
{
    if (QTreeWidgetItem* item = itemOf(folder))
        item->setCheckState(kShop, ticked ? Qt::Checked : Qt::Unchecked);
}

decoration::Parts ShopsWindow::parts() const
{
    decoration::Parts p;
    p.layout = m_ui->PartLayout->isChecked();
    p.colours = m_ui->PartColours->isChecked();
    p.shopSign = m_ui->PartShopSign->isChecked();
    p.customContent = m_ui->PartCustomContent->isChecked();
    p.categories = m_ui->PartCategories->isChecked();
    return p;
}

// Restore needs a finished decoration to undo, and the per-shop buttons need a selected row. Stop
// is enabled only while a run goes. The report button follows m_reportPath alone, so it stays
// usable during a later run.
void ShopsWindow::updateButtons()
{
    const bool running = m_run && m_run->isRunning();
    const bool idle = !busy();
    const bool selected = !selectedFolder().isEmpty();
    for (QWidget* w : {static_cast<QWidget*>(m_ui->AddShop), static_cast<QWidget*>(m_ui->CheckLogins),
                       static_cast<QWidget*>(m_ui->DecorateShops), static_cast<QWidget*>(m_ui->PreviewShops),
                       static_cast<QWidget*>(m_ui->ScheduleShops)})
        w->setEnabled(idle);
    m_ui->RestoreRun->setEnabled(idle && m_decorated.has_value());
    for (QWidget* w : {static_cast<QWidget*>(m_ui->Relogin), static_cast<QWidget*>(m_ui->RemoveShop),
                       static_cast<QWidget*>(m_ui->MakeCurrent)})
        w->setEnabled(idle && selected);
    for (QWidget* w :
         {static_cast<QWidget*>(m_ui->PartLayout), static_cast<QWidget*>(m_ui->PartColours),
          static_cast<QWidget*>(m_ui->PartShopSign), static_cast<QWidget*>(m_ui->PartCustomContent),
          static_cast<QWidget*>(m_ui->PartCategories)})
        w->setEnabled(idle);
    m_ui->StopRun->setEnabled(running);
    m_ui->OpenReport->setEnabled(!m_reportPath.isEmpty());
}

// The book makes the new folder before the login window runs, so the login has a profile and
// cookie file to write into.
void ShopsWindow::AddShopClick()
{
    if (busy())
        return;
    const std::optional<shopbook::KnownShop> shop = m_logins.book().add();
    if (!shop) {
        MessageBox::show(this, u"无法在数据文件夹中为新店铺建立文件夹。"_s, u"提示"_s, MessageBox::Warning);
        return;
    }
    logIn(shop->folder);
    // A window closed before a login counted, or an account without a shop, leaves no shop
    // behind.
    const LoginState state = m_logins.check(shop->folder).state;
    // A shop whose login did not end LoggedIn is removed again. A NoShop account is told why; a
    // closed window is not.
    if (m_logins.book().find(shop->folder) && state != LoginState::LoggedIn) {
        m_logins.remove(shop->folder);
        if (state == LoginState::NoShop)
            MessageBox::show(this, kNoShopText.toString(), u"提示"_s, MessageBox::Information);
    } else if (m_logins.book().current().isEmpty() && m_logins.makeCurrent(shop->folder)) {
        // The first shop of the list is the main window's.
        emit currentChanged(shop->folder);
    }
    reload();
}

void ShopsWindow::ReloginClick()
{
    if (busy() || selectedFolder().isEmpty())
        return;
    logIn(selectedFolder());
    reload();
}

// Returns quietly while a check or login holds m_work, or when the folder is unknown. AddShop is
// disabled for the login's length; the callers' reload turns it back on.
void ShopsWindow::logIn(const QString& folder)
{
    const toolkit::Reentry::Entry work(m_work);
    if (work.nested())
        return;
    m_ui->AddShop->setEnabled(false);
    const shopbook::KnownShop* known = m_logins.book().find(folder);
    if (!known)
        return;
    const LoginController::Place place{m_logins.book().profileFolder(*known),
                                       m_logins.book().cookieFile(*known)};
    // The shop's own jar, made here: the login window's cookies go into it and no other.
    CookieJar jar;
    for (const QNetworkCookie& cookie : m_logins.cookies(folder))
        jar.insertCookie(cookie);
    ShopSession session;
    // A cancelled or failed login leaves the shop's kept cookies and its check as they were.
    if (!LoginController::logInShop(place, jar, session, this))
        return;
    // Kept before loggedIn, because a change of current shop there reads this shop's cookies from
    // m_held through makeCurrent.
    m_logins.keep(folder, jar.everyCookie());
    if (m_logins.loggedIn(folder, session))
        emit currentChanged(folder);
    emit shopSessionChanged(folder, session);
}

void ShopsWindow::RemoveShopClick()
{
    const QString folder = selectedFolder();
    const shopbook::KnownShop* shop = m_logins.book().find(folder);
    if (busy() || !shop)
        return;
    const QString name = shop->nick.isEmpty() ? kUnnamedShop.toString() : shop->nick;
    if (MessageBox::show(this, kRemoveQuestion.arg(name), u"店铺管理"_s, MessageBox::Question,
                         MessageBox::YesNoDefaultNo) != MessageBox::AnswerYes)
        return;
    // Read before removal, since removing the shop changes the book's current one.
    const bool wasCurrent = folder == m_logins.book().current();
    QString error;
    if (!m_logins.remove(folder, &error)) {
        MessageBox::show(this, u"无法移除此店铺：%1"_s.arg(error), u"提示"_s, MessageBox::Warning);
        return;
    }
    if (wasCurrent)
        emit currentChanged(QString());
    reload();
}

void ShopsWindow::MakeCurrentClick()
{
    const QString folder = selectedFolder();
    if (busy() || folder.isEmpty())
        return;
    QString error;
    // On failure makeCurrent has already restored the book; an unknown folder fails with an empty
    // error.
    if (!m_logins.makeCurrent(folder, &error)) {
        MessageBox::show(this, u"无法保存店铺列表：%1"_s.arg(error), u"提示"_s, MessageBox::Warning);
        return;
    }
    emit currentChanged(folder);
    reload();
}

// Only a running run stops a check here; a nested check is refused inside checkLogins. The list is
// rebuilt only after a check that ran to its end.
void ShopsWindow::CheckLoginsClick()
{
    if (m_run && m_run->isRunning())
        return;
    QStringList folders;
    for (const shopbook::KnownShop& shop : m_logins.book().shops())
        folders << shop.folder;
    if (!folders.isEmpty() && checkLogins(folders))
        reload();
}

// The inner block holds m_work only around checkNow, so the updateButtons after it sees the window
// idle again. m_cancel is reset before each check and set by Stop or by closing. A cancelled check
// returns false with no sessions announced, which also keeps a run from starting.
bool ShopsWindow::checkLogins(const QStringList& folders)
{
    {
        const toolkit::Reentry::Entry work(m_work);
        if (work.nested())
            return false;
        updateButtons();
        for (const QString& folder : folders)
            if (QTreeWidgetItem* item = itemOf(folder))
                item->setText(kLogin, u"正在检查…"_s);
        m_cancel = false;
        m_logins.checkNow(folders, &m_cancel);
    }
    updateButtons();
    if (m_cancel)
        return false;
    for (const QString& folder : folders)
        if (const login::LoginCheck check = m_logins.check(folder); check.state == LoginState::LoggedIn)
            emit shopSessionChanged(folder, check.session);
    return true;
}

std::optional<shops::BatchTemplate> ShopsWindow::runInputs()
{
    const std::optional<shops::BatchTemplate> chosen = m_chosen ? m_chosen() : std::nullopt;
    // Template, at least one ticked shop and at least one part, checked in that order; the first
    // one missing is shown and ends the attempt.
    const auto refuse = [this](QStringView text) {
        MessageBox::show(this, text.toString(), u"提示"_s, MessageBox::Information);
        return std::nullopt;
    };
    if (!chosen)
        return refuse(kNoTemplateText);
    if (tickedFolders().isEmpty())
        return refuse(kNoShopTickedText);
    if (!parts().any())
        return refuse(kNoPartText);
    return chosen;
}

// One name per line for a confirmation; unknown or unnamed shops show the unnamed text.
QString ShopsWindow::namesOf(const QStringList& folders) const
{
    QStringList names;
    for (const QString& folder : folders) {
        const shopbook::KnownShop* shop = m_logins.book().find(folder);
        names << (shop && !shop->nick.isEmpty() ? shop->nick : kUnnamedShop.toString());
    }
    return names.join(u'\n');
}

std::optional<QList<shops::ShopJob>> ShopsWindow::checkedJobs(const QStringList& folders)
{
    // Checked again right before: a login that expired since the list opened is skipped
    // before anything is sent for the shop.
    const bool checked = checkLogins(folders);
    // Rebuilt even after a cancelled check, so the "checking" texts give way to the stored states.
    reload();
    if (!checked)
        return std::nullopt;
    return m_logins.jobsFor(folders);
}

// Replacing m_run destroys the earlier run, whose destructor waits for its workers. Every row's
// run columns are cleared, then each shop of this run is marked not started.
void ShopsWindow::watch(std::unique_ptr<shops::ShopsRun> run, RunKind kind, const QStringList& folders)
{
    m_run = std::move(run);
    m_runKind = kind;
    m_runFolders = folders;
    connect(m_run.get(), &shops::ShopsRun::rowChanged, this, &ShopsWindow::showRow);
    connect(m_run.get(), &shops::ShopsRun::finished, this, &ShopsWindow::runFinished);
    for (int i = 0; i < m_ui->ShopList->topLevelItemCount(); ++i)
        for (int c : {kOutcome, kNote, kTime, kBackupFile})
            m_ui->ShopList->topLevelItem(i)->setText(c, QString());
    for (const QString& folder : folders)
        if (QTreeWidgetItem* item = itemOf(folder))
            item->setText(kOutcome, shops::outcomeText(shops::Outcome::NotStarted));
    const QString count = QString::number(folders.size());
    m_ui->RunState->setText(kind == RunKind::Preview   ? u"正在读取 %1 个店铺…"_s.arg(count)
                            : kind == RunKind::Restore ? u"正在还原 %1 个店铺…"_s.arg(count)
                                                       : u"正在装修 %1 个店铺…"_s.arg(count));
}

// Run needs a public start(). The run is watched before it starts so that none of its signals miss
// showRow or runFinished. A start that refuses leaves no progress text.
template <typename Run>
void ShopsWindow::launch(std::unique_ptr<Run> run, RunKind kind, const QStringList& folders)
{
    run->setShopsAtOnce(toolkit::settings().shopsAtOnce);
    Run* started = run.get();
    watch(std::move(run), kind, folders);
    if (!started->start())
        m_ui->RunState->clear();
    updateButtons();
}

void ShopsWindow::DecorateShopsClick()
{
    if (busy())
        return;
    const std::optional<shops::BatchTemplate> chosen = runInputs();
    if (!chosen)
        return;
    const QStringList folders = tickedFolders();
    if (MessageBox::show(this, kDecorateQuestion.arg(chosen->name, namesOf(folders)), u"装修所选店铺"_s,
                         MessageBox::Question, MessageBox::YesNoDefaultNo) != MessageBox::AnswerYes)
        return;
    // The confirmation names the template and every ticked shop; parts are read again here.
    decorate(folders, *chosen, parts());
}

// Also called from a single shop's preview with that preview's parts. m_runTemplate is what
// keepRunEnds notes as the shops' last decoration.
void ShopsWindow::decorate(const QStringList& folders, const shops::BatchTemplate& chosen,
                           const decoration::Parts& parts)
{
    const std::optional<QList<shops::ShopJob>> jobs = checkedJobs(folders);
    if (!jobs)
        return;
    auto run = std::make_unique<shops::BatchRun>(*jobs, QList<shops::BatchTemplate>{chosen}, m_store);
    run->setParts(parts);
    connect(run.get(), &shops::BatchRun::templateUseReported, this, &ShopsWindow::templateUseReported);
    m_runTemplate = chosen.name;
    launch(std::move(run), RunKind::Decoration, folders);
}

// Unlike decorating, no confirmation is asked before a preview starts.
void ShopsWindow::PreviewShopsClick()
{
    if (busy())
        return;
    const std::optional<shops::BatchTemplate> chosen = runInputs();
    if (!chosen)
        return;
    const QStringList folders = tickedFolders();
    const std::optional<QList<shops::ShopJob>> jobs = checkedJobs(folders);
    if (!jobs)
        return;
    auto run = std::make_unique<shops::BatchPreview>(*jobs, QList<shops::BatchTemplate>{*chosen});
    run->setParts(parts());
    m_runTemplate = chosen->name;
    launch(std::move(run), RunKind::Preview, folders);
}

// Only shops whose decoration row has a backup file are named in the question. Jobs are still made
// for every folder of that decoration, and its rows go to BatchRestore matched by index.
void ShopsWindow::RestoreRunClick()
{
    if (busy() || !m_decorated)
        return;
    QStringList written;
    for (qsizetype i = 0; i < m_decorated->folders.size(); ++i)
        if (!m_decorated->rows.at(i).backupFile.isEmpty())
            written << m_decorated->folders.at(i);
    if (MessageBox::show(this, kRestoreQuestion.arg(namesOf(written)), u"还原本次装修"_s,
                         MessageBox::Question, MessageBox::YesNoDefaultNo) != MessageBox::AnswerYes)
        return;
    const QStringList folders = m_decorated->folders;
    const QList<shops::Row> rows = m_decorated->rows;
    const std::optional<QList<shops::ShopJob>> jobs = checkedJobs(folders);
    if (!jobs)
        return;
    launch(std::make_unique<shops::BatchRestore>(*jobs, rows, m_store), RunKind::Restore, folders);
}

// Works only after a finished preview run. The shop is found by its position in the run's folders;
// a shop not in the run, or without a preview read, does nothing. The session shown is the one the
// shop ended the preview with.
void ShopsWindow::openPreview(QTreeWidgetItem* item)
{
    auto* preview = m_runKind == RunKind::Preview ? qobject_cast<shops::BatchPreview*>(m_run.get()) : nullptr;
    if (!item || !preview || busy())
        return;
    const QString folder = item->data(kShop, Qt::UserRole).toString();
    const int index = int(m_runFolders.indexOf(folder));
    const std::optional<shops::ShopPreview> read = index >= 0 ? preview->preview(index) : std::nullopt;
    if (!read)
        return;
    const ShopSession shop = preview->jobsAfter().value(index).session;
    ChangesWindow window(
        shop, [plan = read->plan](const backup::Backup&) { return plan; }, ChangesWindow::Target::Template,
        this);
    window.setParts(parts());
    window.showRead(read->now);
    if (window.exec() != QDialog::Accepted)
        return;
    // "应用所选" in one shop's preview decorates that shop with the parts ticked there.
    if (const std::optional<shops::BatchTemplate> chosen = m_chosen ? m_chosen() : std::nullopt)
        decorate({folder}, *chosen, window.parts());
}

// Step and reason are joined by a full-width colon when both are present, otherwise one stands
// alone. The backup column keeps only the file name after the last '/'. Rows whose shop is no
// longer listed are dropped.
void ShopsWindow::showRow(int index, const shops::Row& row)
{
    QTreeWidgetItem* item = itemOf(m_runFolders.value(index));
    if (!item)
        return;
    item->setText(kOutcome, shops::outcomeText(row.outcome));
    QString note = row.step;
    if (!row.reason.isEmpty())
        note = note.isEmpty() ? row.reason : u"%1：%2"_s.arg(row.step, row.reason);
    item->setText(kNote, note);
    item->setText(kBackupFile, row.backupFile.section(u'/', -1));
    item->setText(kTime, row.ended.isValid() ? row.ended.toLocalTime().toString(u"HH:mm:ss"_s) : QString());
}

// The run's ends go back to ShopLogins first, with a template noted only for a decoration, and
// each shop whose session changed is announced.
void ShopsWindow::runFinished()
{
    for (const QString& folder :
         m_logins.keepRunEnds(m_runFolders, *m_run,
                              m_runKind == RunKind::Decoration ? std::optional(m_runTemplate) : std::nullopt))
        emit shopSessionChanged(folder, m_logins.check(folder).session);

    const QList<shops::Row> rows = m_run->rows();
    const auto count = [&rows](shops::Outcome outcome) {
        return QString::number(std::count_if(
            rows.cbegin(), rows.cend(), [outcome](const shops::Row& r) { return r.outcome == outcome; }));
    };
    const QString all = QString::number(rows.size());
    QString report;
    // A preview keeps no report, so its message names none and the earlier report path stays.
    if (m_runKind != RunKind::Preview) {
        m_reportPath = m_run->reportPath();
        report = m_reportPath.isEmpty() ? u"报告无法保存，详见日志。"_s
                                        : u"报告：%1"_s.arg(QDir::toNativeSeparators(m_reportPath));
    }
    switch (m_runKind) {
    case RunKind::Decoration:
        // Remembered for RestoreRun; each later decoration replaces it.
        m_decorated = Decorated{m_runFolders, rows};
        m_ui->RunState->setText(
            u"装修结束：%1 个店铺中 %2 个完成。%3"_s.arg(all, count(shops::Outcome::Done), report));
        break;
    case RunKind::Preview:
        m_ui->RunState->setText(
            u"预览结束：已读取 %1 个店铺中的 %2 个，什么都没有写入。双击一行查看这个店铺的详细改动。"_s.arg(
                all, count(shops::Outcome::Done)));
        break;
    case RunKind::Restore:
        m_ui->RunState->setText(
            u"还原结束：%1 个店铺中 %2 个完成。%3"_s.arg(all, count(shops::Outcome::Done), report));
        break;
    }
    const QStringList folders = m_runFolders;
    // The rebuild blanks the run columns, so every run row is shown again from the run.
    reload();
    for (qsizetype i = 0; i < folders.size(); ++i)
        showRow(int(i), m_run->row(int(i)));
    // Set when closing was asked during the run; the window closes now that the run has ended.
    if (m_closeWhenDone)
        QDialog::reject();
}

void ShopsWindow::StopRunClick()
{
    if (m_run && m_run->isRunning()) {
        m_run->stop();
        m_ui->RunState->setText(u"正在停止…"_s);
    }
    // Set even when no run goes, so that a login check under way stops too.
    m_cancel = true;
}

void ShopsWindow::OpenReportClick()
{
    if (!m_reportPath.isEmpty())
        toolkit::openFile(this, m_reportPath);
}

void ShopsWindow::ScheduleShopsClick()
{
    if (busy() || !m_scheduler)
        return;
    // What a new schedule takes from here: the shops and parts ticked, the main window's
    // template as it is now.
    shops::Schedule draft;
    // Each ticked shop enters under its nick, or the unnamed text; the template goes in only when
    // one is chosen.
    for (const QString& folder : tickedFolders()) {
        const shopbook::KnownShop* shop = m_logins.book().find(folder);
        draft.shops.append(
            {folder, shop && !shop->nick.isEmpty() ? shop->nick : kUnnamedShop.toString(), {}, {}});
    }
    if (const std::optional<shops::BatchTemplate> chosen = m_chosen ? m_chosen() : std::nullopt)
        draft.chosen = *chosen;
    draft.parts = parts();
    ScheduleWindow window(*m_scheduler, draft, this);
    window.setBookNotice(m_scheduleNotice);
    window.exec();
}

void ShopsWindow::reject()
{
    // During a run, closing asks whether to stop; on yes, the window closes in runFinished instead
    // of here.
    if (m_run && m_run->isRunning()) {
        if (MessageBox::show(this, kStopQuestion.toString(), u"店铺管理"_s, MessageBox::Question,
                             MessageBox::YesNoDefaultNo) != MessageBox::AnswerYes)
            return;
        m_closeWhenDone = true;
        StopRunClick();
        return;
    }
    // A check or login under way ends first; the window closes once it has.
    m_cancel = true;
    if (m_work.active()) {
        QTimer::singleShot(100, this, &ShopsWindow::reject);
        return;
    }
    QDialog::reject();
}
