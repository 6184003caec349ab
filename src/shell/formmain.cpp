#include "shell/formmain.h"

#include "backup/backupwindow.h"
#include "backup/beforedecoration.h"
#include "backup/changeswindow.h"
#include "backup/shoplock.h"
#include "backup/store.h"
#include "decoration/decorator.h"
#include "download/down.h"
#include "login/logincontroller.h"
#include "login/shopbook.h"
#include "shell/global.h"
#include "shell/schedulestay.h"
#include "shell/startup.h"
#include "shops/schedule.h"
#include "shops/scheduler.h"
#include "shops/scheduleview.h"
#include "shops/schedulewindow.h"
#include "shops/shoplogins.h"
#include "shops/shopswindow.h"
#include "toolkit/clock.h"
#include "toolkit/desktop.h"
#include "toolkit/log.h"
#include "toolkit/messagebox.h"
#include "toolkit/programfolder.h"
#include "toolkit/settings.h"
#include "ui_formmain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The drop-down list of a template box is as wide as its longest entry (the edition mark
// ends each name), while the box keeps its place in the window.
void widenListToEntries(QComboBox* box)
{
    QAbstractItemView* view = box->view();
    // The delegate's hint leaves out rows it has not laid out yet, so the texts are measured too.
    int text = 0;
    for (int i = 0; i < box->count(); ++i)
        text = std::max(text, view->fontMetrics().horizontalAdvance(box->itemText(i)));
    const int padding = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 4);
    int width = std::max(view->sizeHintForColumn(0), text + padding) + 2 * view->frameWidth();
    if (box->count() > box->maxVisibleItems())
        width += view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    view->setMinimumWidth(box->count() > 0 ? width : 0);
}

} // namespace

FormMain::FormMain(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::FormMain>())
{
    shell::initResources();
    m_ui->setupUi(this);
    Ui::FormMain& ui = *m_ui;

    // Close box and minimise button, no maximise button; the border stays sizable, and nothing
    // moves when the size changes.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(windowIconSet());
    // Lets the skin paint the window's background.
    setAttribute(Qt::WA_StyledBackground);
    setUpLook();

    m_groups.Option1 = {ui.Option1_1, ui.Option1_2, ui.Option1_3};
    m_groups.Combo1 = {ui.Combo1_1, ui.Combo1_2, ui.Combo1_3};
    m_groups.ZxPic = {ui.ZxPic_1, ui.ZxPic_2};
    m_groups.ZxFrame = {ui.ZxFrame_1, ui.ZxFrame_2};
    m_groups.ZxUrl = {ui.ZxUrl_1, ui.ZxUrl_2};
    m_groups.Command7 = ui.Command7;
    m_groups.Preview = ui.Preview;
    m_groups.UseCount = ui.UseCount;
    m_groups.OnTime = ui.OnTime;
    m_groups.State = ui.CatalogueState;
    m_catalogue = new CataloguePanel(m_groups, this);
    for (QComboBox* box : m_groups.Combo1) {
        QAbstractItemModel* model = box->model();
        const auto widen = [box] { widenListToEntries(box); };
        connect(model, &QAbstractItemModel::rowsInserted, box, widen);
        connect(model, &QAbstractItemModel::rowsRemoved, box, widen);
        connect(model, &QAbstractItemModel::modelReset, box, widen);
    }

    // The decoration reads the session, the class buttons and the chosen template; while it
    // runs, nothing that would change them can be used.
    m_decorator = new Decorator(
        this, m_session, [this] { return m_catalogue->settledChoice(); },
        [this] {
            return std::any_of(m_groups.Option1.cbegin(), m_groups.Option1.cend(),
                               [](const QRadioButton* option) { return option && option->isChecked(); });
        },
        this);
    connect(m_decorator, &Decorator::progressChanged, ui.ZxProgress, &QLabel::setText);
    connect(m_decorator, &Decorator::progressWithdrawn, this, [this](const QString& text) {
        if (m_ui->ZxProgress->text() == text)
            m_ui->ZxProgress->clear();
    });
    connect(m_decorator, &Decorator::templateUseReported, m_catalogue, &CataloguePanel::countUse);
    m_decorator->setLockedWhileRunning(inputsThatStartWork(),
                                       [this](bool locked) { m_catalogue->setInputsLocked(locked); });
    // Every decoration first backs the shop up, so that "装修备份" can put it back.
    m_backups = std::make_unique<backup::Store>();
    m_decorator->setBeforeWrites([this](const ShopSession& shop, const decoration::RunInputs& inputs,
                                        const decoration::ProgressFn& progress) {
        return backup::backUpBeforeDecoration(this, *m_backups, shop, inputs, chosenTemplateName(), progress);
    });
    connect(ui.BackupLink, &ClickLabel::clicked, this, &FormMain::BackupLinkClick);
    connect(ui.PreviewLink, &ClickLabel::clicked, this, &FormMain::PreviewLinkClick);
    connect(ui.ShopsLink, &ClickLabel::clicked, this, &FormMain::ShopsLinkClick);

    // The last run's outcome belongs to the shop and the template it ran with.
    for (QRadioButton* option : m_groups.Option1)
        connect(option, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                m_decorator->clearProgress();
        });
    for (QComboBox* box : m_groups.Combo1)
        connect(box, &QComboBox::activated, this, [this] { m_decorator->clearProgress(); });

    m_login = new LoginController(loginControls(), m_session, this, this);
    connect(m_login, &LoginController::loggedIn, this, &FormMain::recordLogin);
    connect(m_decorator, &Decorator::runFinished, this, &FormMain::recordDecoration);

    connect(ui.Command1, &QPushButton::clicked, this, &FormMain::Command1Click);
    connect(ui.ShopType, &ClickLabel::clicked, this, &FormMain::ShopTypeClick);
    connect(ui.Command2, &QPushButton::clicked, this, &FormMain::Command2Click);
    connect(ui.Command5, &QPushButton::clicked, this, &FormMain::Command5Click);
    connect(ui.Command6, &QPushButton::clicked, this, &FormMain::Command6Click);
    connect(ui.WangPu, &ClickLabel::clicked, this, &FormMain::WangPuClick);
    connect(ui.ShopUrl, &ClickLabel::clicked, this, &FormMain::ShopUrlClick);

    ui.Command1->setFocus();
    const QRect screen =
        QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect();
    if (screen.isValid())
        move(screen.center() - rect().center());
}

FormMain::~FormMain() = default;

QString FormMain::caption()
{
    return u"Ordalo淘宝一键装修系统"_s;
}

QIcon FormMain::windowIconSet()
{
    shell::initResources();
    QIcon icon;
    for (const int size : {16, 32, 48})
        icon.addFile(u":/icon/ordalo-%1.png"_s.arg(size), QSize(size, size));
    return icon;
}

void FormMain::setUpLook()
{
    Ui::FormMain& ui = *m_ui;

    // The shop address reads as a link while it can be clicked.
    QPalette shopUrl = ui.ShopUrl->palette();
    const QColor highlight = shopUrl.color(QPalette::Active, QPalette::Highlight);
    shopUrl.setColor(QPalette::Active, QPalette::WindowText, highlight);
    shopUrl.setColor(QPalette::Inactive, QPalette::WindowText, highlight);
    ui.ShopUrl->setPalette(shopUrl);

    QPalette wangPu = ui.WangPu->palette();
    wangPu.setColor(QPalette::WindowText, QColor(128, 128, 128));
    ui.WangPu->setPalette(wangPu);
    ui.WangPu->hide();

    QPalette progress = ui.ZxProgress->palette();
    progress.setColor(QPalette::WindowText, QColor(255, 0, 0));
    ui.ZxProgress->setPalette(progress);

    // An outline marks a thumbnail; it lies under its pane and takes no clicks of its own.
    for (QFrame* outline : {ui.ZxFrame_1, ui.ZxFrame_2}) {
        outline->setAttribute(Qt::WA_TransparentForMouseEvents);
        outline->hide();
    }
    ui.ZxFrame_1->stackUnder(ui.ZxPic_1);
    ui.ZxFrame_2->stackUnder(ui.ZxPic_2);
    // The skin may give an empty pane a background.
    for (Down* pane : {ui.ZxPic_1, ui.ZxPic_2, ui.Preview})
        pane->setAttribute(Qt::WA_StyledBackground);
}

void FormMain::Load()
{
    if (m_loaded)
        return;
    m_loaded = true;

    shell::attachSkin(toolkit::programFolder());
    m_ui->ShopUrl->setCursor(Qt::PointingHandCursor);
    m_ui->WangPu->setCursor(Qt::PointingHandCursor);
    m_catalogue->load();
    // Schedules missed while the program was closed are asked about once the window shows.
    QTimer::singleShot(0, this, &FormMain::startSchedules);
}

QList<QWidget*> FormMain::inputsThatStartWork() const
{
    return {m_ui->Command1,   m_ui->Command2,    m_ui->ShopType,
            m_ui->BackupLink, m_ui->PreviewLink, m_ui->ShopsLink};
}

QString FormMain::chosenTemplateName() const
{
    for (int i = 0; i < 3; ++i)
        if (m_groups.Option1[i]->isChecked())
            return m_groups.Combo1[i]->currentText();
    return {};
}

LoginControls FormMain::loginControls() const
{
    return {m_ui->TbName, m_ui->ShopUrl, m_ui->ShopType, m_ui->WangPu, m_ui->Command2};
}

shops::ShopLogins& FormMain::shopLogins()
{
    if (m_shopLogins)
        return *m_shopLogins;
    m_book = std::make_unique<shopbook::ShopBook>(toolkit::userDataFolder());
    QString problem;
    if (m_book->load(&problem) == shopbook::ShopBook::LoadEnd::KeptAside)
        m_bookNotice = u"店铺列表文件无法读取（%1），已另存为 %2；列表从空开始，请重新添加店铺。"_s.arg(
            problem, QDir::toNativeSeparators(m_book->keptAsidePath()));
    // The login of the time before the list is its first shop.
    m_book->adoptSingleLogin();
    m_shopLogins = std::make_unique<shops::ShopLogins>(*m_book);
    showCurrentShop();
    return *m_shopLogins;
}

shops::ScheduleBook& FormMain::scheduleBook()
{
    if (m_scheduleBook)
        return *m_scheduleBook;
    m_scheduleBook = std::make_unique<shops::ScheduleBook>(toolkit::userDataFolder());
    QString problem;
    if (m_scheduleBook->load(&problem) == shops::ScheduleBook::LoadEnd::KeptAside) {
        m_scheduleNotice =
            u"定时装修文件无法读取（%1），已另存为 %2；列表从空开始，其中的定时装修不会进行，请重新设定。"_s
                .arg(problem, QDir::toNativeSeparators(m_scheduleBook->keptAsidePath()));
        qCWarning(lcShell).noquote() << "schedules kept aside:" << problem;
    }
    return *m_scheduleBook;
}

shops::Scheduler& FormMain::scheduler()
{
    if (m_scheduler)
        return *m_scheduler;
    shops::ScheduleBook& book = scheduleBook();
    m_scheduler = std::make_unique<shops::Scheduler>(book, shopLogins(), *m_backups);
    shops::Scheduler* scheduler = m_scheduler.get();
    scheduler->setAskLate([this](const shops::Schedule& schedule, shops::SchedulePhase phase) {
        return toolkit::MessageBox::ask(this, shops::lateQuestion(schedule, phase),
                                        ScheduleWindow::kTitle.toString(), shops::lateRunAnswer(phase),
                                        shops::kGiveUpAnswer.toString()) == toolkit::MessageBox::AnswerYes;
    });
    connect(scheduler, &shops::Scheduler::lapsed, this, [this](const QString& id) {
        if (const shops::Schedule* schedule = m_scheduleBook->find(id))
            toolkit::MessageBox::show(this, shops::lapsedText(*schedule), ScheduleWindow::kTitle.toString(),
                                      toolkit::MessageBox::Information);
    });
    connect(scheduler, &shops::Scheduler::loginsExpired, this, &FormMain::tellExpiredLogins);
    connect(scheduler, &shops::Scheduler::shopSessionChanged, this, &FormMain::takeListedSession);
    connect(scheduler, &shops::Scheduler::templateUseReported, m_catalogue, &CataloguePanel::countUse);
    // Once the schedules' state has settled after the change.
    const auto settle = [this] {
        updateTray();
        QTimer::singleShot(0, this, &FormMain::quitIfSchedulesDone);
    };
    connect(scheduler, &shops::Scheduler::scheduleChanged, this, settle);
    connect(scheduler, &shops::Scheduler::runFinished, this, settle);
    connect(scheduler, &shops::Scheduler::runFinished, this, &FormMain::scheduledRunFinished);
    return *m_scheduler;
}

bool FormMain::schedulesWaiting()
{
    return scheduleBook().anyPending() || (m_scheduler && m_scheduler->isRunning());
}

void FormMain::startSchedules()
{
    if (scheduleBook().anyPending())
        scheduler().start();
    if (!m_scheduleNotice.isEmpty())
        toolkit::MessageBox::show(this, m_scheduleNotice, ScheduleWindow::kTitle.toString(),
                                  toolkit::MessageBox::Information);
}

void FormMain::tellExpiredLogins(const QString& id, const QStringList& nicks)
{
    if (nicks.isEmpty())
        return;
    const QString text = shops::expiredLoginsNotice(m_scheduleBook->find(id), nicks);
    if (m_tray && m_tray->isVisible()) {
        m_tray->showMessage(ScheduleWindow::kTitle.toString(), text, QSystemTrayIcon::Warning);
        return;
    }
    // The schedules' window open says it itself.
    if (findChild<ScheduleWindow*>())
        return;
    toolkit::MessageBox::show(this, text, ScheduleWindow::kTitle.toString(),
                              toolkit::MessageBox::Information);
}

void FormMain::stayForSchedules(bool toTray)
{
    scheduler().start();
    if (!toTray) {
        showMinimized();
        return;
    }
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(windowIconSet(), this);
        m_trayMenu = new QMenu(this);
        connect(m_trayMenu->addAction(shell::ScheduleStay::kShowEntry.toString()), &QAction::triggered, this,
                &FormMain::showFromTray);
        m_trayNext = m_trayMenu->addAction(QString());
        m_trayNext->setEnabled(false);
        connect(m_trayMenu->addAction(shell::ScheduleStay::kQuitEntry.toString()), &QAction::triggered, this,
                &FormMain::quitProgram);
        connect(m_trayMenu, &QMenu::aboutToShow, this, &FormMain::updateTray);
        m_tray->setContextMenu(m_trayMenu);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                showFromTray();
        });
    }
    // The hidden window is the last one; the program ends by its own choice, not with it.
    if (!m_tray->isVisible())
        m_quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    updateTray();
    m_tray->show();
    hide();
}

void FormMain::updateTray()
{
    if (!m_tray)
        return;
    const QDateTime due = m_scheduler ? m_scheduler->nextDue() : QDateTime();
    m_trayNext->setText(shell::ScheduleStay::nextEntry(scheduleBook(), due));
    m_tray->setToolTip(shell::ScheduleStay::toolTip(caption(), scheduleBook(), due));
}

void FormMain::leaveTray()
{
    if (!m_tray || !m_tray->isVisible())
        return;
    m_tray->hide();
    QGuiApplication::setQuitOnLastWindowClosed(m_quitOnLastWindowClosed);
}

void FormMain::showFromTray()
{
    leaveTray();
    BringToFront(*this);
}

void FormMain::quitProgram()
{
    leaveTray();
    closeByProgram();
    QCoreApplication::quit();
}

void FormMain::quitIfSchedulesDone()
{
    if (shell::ScheduleStay::quitsOnItsOwn(m_tray && m_tray->isVisible() && !isVisible(), schedulesWaiting()))
        quitProgram();
}

void FormMain::showCurrentShop()
{
    const shopbook::KnownShop* shop = m_book ? m_book->find(m_book->current()) : nullptr;
    m_login->setPlace(shop ? LoginController::Place{m_book->profileFolder(*shop), m_book->cookieFile(*shop)}
                           : LoginController::Place{});
}

void FormMain::takeShopSession(const ShopSession& session)
{
    ShopSession next = session;
    next.jar = nullptr; // the current shop's cookies are the program's jar
    if (next.nick != m_session.nick || next.shopId != m_session.shopId)
        m_decorator->clearProgress();
    m_session = next;
    showSession(m_session, loginControls());
}

void FormMain::takeListedSession(const QString& folder, const ShopSession& session)
{
    if (m_book && folder == m_book->current() && (session.hasShop() || m_session.hasShop()))
        takeShopSession(session);
}

// A login in the main window is the current shop's: the list learns who it is.
void FormMain::recordLogin()
{
    shops::ShopLogins& logins = shopLogins();
    if (m_book->find(m_book->current()))
        logins.loggedIn(m_book->current(), m_session);
}

void FormMain::recordDecoration()
{
    if (!m_book || m_session.nick.isEmpty())
        return;
    const shopbook::KnownShop* current = m_book->find(m_book->current());
    if (!current || current->nick != m_session.nick)
        return;
    // The list's session of the shop (a new sid after a switch, the draft note) is the window's.
    if (m_session.hasShop())
        m_shopLogins->setCheck(current->folder, {login::LoginState::LoggedIn, m_session, {}});
    if (m_ui->ZxProgress->text().isEmpty())
        return;
    m_book->noteDecoration(current->folder, toolkit::currentDateTime(), chosenTemplateName(),
                           m_ui->ZxProgress->text());
    m_book->save();
}

void FormMain::holdInputs(bool held)
{
    if (held == m_heldInputs.has_value() || (held && m_decorator->isRunning()))
        return;
    if (held)
        m_heldInputs.emplace(inputsThatStartWork(),
                             [this](bool locked) { m_catalogue->setInputsLocked(locked); });
    else
        m_heldInputs.reset();
}

bool FormMain::decorating() const
{
    return m_decorator->isRunning() || (m_scheduler && m_scheduler->isRunning());
}

Decorator& FormMain::decorator() const
{
    return *m_decorator;
}

void FormMain::closeByProgram()
{
    const toolkit::Reentry::Entry closing(m_programCloses);
    close();
}

QString FormMain::closeQuestion(bool decorating)
{
    return decorating ? u"正在装修,退出将中断装修,店铺不会发布。是否退出?"_s : u"是否要退出系统?"_s;
}

void FormMain::closeEvent(QCloseEvent* event)
{
    if (m_programCloses.active()) {
        m_decorator->cancelRun();
        leaveTray();
        event->accept();
        return;
    }
    // A disabled window (an update is downloading) takes no input, its close box included.
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    // With schedules waiting the program can go on without its window.
    if (const shell::ScheduleStay::Close way = shell::ScheduleStay::onClose(
            schedulesWaiting(), m_decorator->isRunning(), shell::ScheduleStay::trayAvailable());
        way != shell::ScheduleStay::Close::Quit) {
        const auto answer =
            toolkit::MessageBox::show(this, shell::ScheduleStay::question(way), u"询问"_s,
                                      toolkit::MessageBox::Question, toolkit::MessageBox::YesNo);
        if (answer == toolkit::MessageBox::AnswerYes) {
            event->ignore();
            stayForSchedules(way == shell::ScheduleStay::Close::ToTray);
        } else {
            m_decorator->cancelRun();
            leaveTray();
            event->accept();
        }
        return;
    }
    const auto answer = toolkit::MessageBox::show(this, closeQuestion(m_decorator->isRunning()), u"询问"_s,
                                                  toolkit::MessageBox::Question, toolkit::MessageBox::YesNo);
    if (answer == toolkit::MessageBox::AnswerYes) {
        // The request under way ends at once and nothing after it is sent: no program goes
        // on writing to the shop once its window is gone.
        m_decorator->cancelRun();
        leaveTray();
        event->accept();
    } else {
        event->ignore();
    }
}

void FormMain::Command1Click()
{
    // A new login may be another shop's: the last run's outcome is not its.
    m_decorator->clearProgress();
    // The login goes to the current shop of the list; the first login makes the first shop.
    shopLogins();
    if (!m_book->find(m_book->current()))
        if (const std::optional<shopbook::KnownShop> shop = m_book->add()) {
            m_book->setCurrent(shop->folder);
            m_book->save();
        }
    showCurrentShop();
    m_login->Command1Click();
}

void FormMain::ShopTypeClick()
{
    // The probe rewrites the edition, which a decoration reads throughout its run.
    if (m_decorator->isRunning())
        return;
    m_login->ShopTypeClick();
}

void FormMain::Command2Click()
{
    writeLocked([this] { m_decorator->Command2Click(); });
}

void FormMain::writeLocked(const std::function<void()>& write)
{
    // Without a shop, or while a run is under way, the decorator refuses the click itself.
    if (m_session.nick.isEmpty() || m_decorator->isRunning()) {
        write();
        return;
    }
    backup::ShopLock lock(m_session.nick);
    if (!lock.tryLock()) {
        qCInfo(lcShell) << "decoration refused: another run writes to the shop";
        toolkit::MessageBox::show(this, backup::kShopBusyWindowText.toString(), u"提醒"_s,
                                  toolkit::MessageBox::Warning);
        return;
    }
    write();
}

void FormMain::BackupLinkClick()
{
    if (m_decorator->isRunning())
        return;
    const Edition edition = m_session.edition;
    if (m_session.nick.isEmpty() || edition == Edition::None || edition == Edition::NoShop) {
        toolkit::MessageBox::show(this, u"请先登录淘宝帐号!"_s, u"提醒"_s, toolkit::MessageBox::Warning);
        return;
    }
    BackupWindow window(
        *m_backups, m_session, [this](const auto& work) { return m_decorator->runHeld(work); }, this);
    window.exec();
    // After a restore, the last decoration's outcome no longer says what the shop shows.
    if (window.lastEnd())
        m_decorator->clearProgress();
}

void FormMain::PreviewLinkClick()
{
    if (m_decorator->isRunning())
        return;
    // The checks of "开始装修": a preview of what could not be applied helps nobody.
    const std::optional<decoration::RunInputs> inputs = m_decorator->checkedInputs();
    if (!inputs)
        return;
    const QString demoShopAddress = toolkit::settings().demoShopAddress;
    ChangesWindow window(
        m_session,
        [this, inputs, demoShopAddress](const backup::Backup& now) {
            return backup::planForTemplate(now, inputs->detail, m_session, inputs->edition, demoShopAddress,
                                           m_session.shopUrl);
        },
        ChangesWindow::Target::Template, this);
    if (m_previewTicks && m_previewTicks->nick == m_session.nick &&
        m_previewTicks->templateId == inputs->templateId)
        window.setParts(m_previewTicks->parts);
    // Read once the window shows, so that it can be closed while the shop is read.
    QTimer::singleShot(0, &window, &ChangesWindow::load);
    if (window.exec() != QDialog::Accepted)
        return;
    m_previewTicks = PreviewTicks{m_session.nick, inputs->templateId, window.parts()};
    writeLocked([this, parts = window.parts()] { m_decorator->applySelected(parts); });
}

void FormMain::ShopsLinkClick()
{
    if (m_decorator->isRunning())
        return;
    shops::ShopLogins& logins = shopLogins();
    ShopsWindow window(
        logins, *m_backups,
        [this]() -> std::optional<shops::BatchTemplate> {
            const std::optional<TemplateChoice> choice = m_catalogue->settledChoice();
            if (!choice || choice->id == 0)
                return std::nullopt;
            return shops::BatchTemplate{choice->id, choice->detail, chosenTemplateName()};
        },
        this);
    window.setBookNotice(m_bookNotice);
    window.setScheduler(&scheduler(), m_scheduleNotice);
    connect(&window, &ShopsWindow::templateUseReported, m_catalogue, &CataloguePanel::countUse);
    connect(&window, &ShopsWindow::currentChanged, this, [this] {
        showCurrentShop();
        const login::LoginCheck check = m_shopLogins->check(m_book->current());
        takeShopSession(check.state == login::LoginState::LoggedIn ? check.session : ShopSession());
    });
    connect(&window, &ShopsWindow::shopSessionChanged, this, &FormMain::takeListedSession);
    // Checked once the window shows, so that it can be closed while the shops are read.
    QTimer::singleShot(0, &window, &ShopsWindow::load);
    window.exec();
}

void FormMain::Command5Click()
{
    const toolkit::Settings& s = toolkit::settings();
    toolkit::openLink(
        this, s.designerDirectory().url("/designer_detail.htm?designerId="_L1 + s.makerDesignerNumber));
}

void FormMain::Command6Click()
{
    // The help page lies on the template service's web site, not on its API port.
    toolkit::openLink(this, toolkit::settings().templateService().url(u"/shopfit.htm"));
}

void FormMain::WangPuClick()
{
    toolkit::openLink(this, toolkit::settings().forum().url(u"/catalog/thread/510526-255112577.htm"));
}

void FormMain::ShopUrlClick()
{
    if (const QString address = m_ui->ShopUrl->text(); !address.isEmpty())
        toolkit::openLink(this, address);
}
