/*
 * Runs a parsed command with no window and reports it either as text for a person or as one JSON
 * document. run parses the arguments and answers --help at once. Otherwise it builds an Execution,
 * which checks the settings, loads the shop list and picks shop folders before dispatching on the
 * action. The two listing actions read the shop book, the login checks and the backup store
 * directly. Preview, decorate and restore each build a batch run and drive it in a local event
 * loop, with every row change sent to standard error, then tell the rows. Reply gathers JSON
 * throughout and writes it only when the command ends.
 */
#include "cli/commandline.h"

#include "backup/changes.h"
#include "backup/store.h"
#include "catalogue/templateservice.h"
#include "login/loginhelper.h"
#include "login/shopbook.h"
#include "net/cookiejar.h"
#include "net/transfer.h"
#include "shops/batchpreview.h"
#include "shops/batchrestore.h"
#include "shops/batchrun.h"
#include "shops/shoplogins.h"
#include "toolkit/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <optional>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using shops::Outcome;
using shops::outcomeName;
using shops::Row;

namespace cli {

namespace {

// What JSON says of a shop whose login has expired, whatever the report's text.
inline constexpr auto kLoginExpiredReason = "login expired"_L1;

// These names are the JSON "action" value and appear in the log's start line.
QString actionName(Action action)
{
    switch (action) {
    case Action::Help:
        return u"help"_s;
    case Action::ListShops:
        return u"listShops"_s;
    case Action::Preview:
        return u"preview"_s;
    case Action::Decorate:
        return u"decorate"_s;
    case Action::ListBackups:
        return u"listBackups"_s;
    case Action::Restore:
        return u"restore"_s;
    }
    return {};
}

// Fixed keys for the "login" field of the shop list's JSON; "loginText" beside it carries the
// readable text.
QString loginName(login::LoginState state)
{
    switch (state) {
    case login::LoginState::Unchecked:
        return u"unchecked"_s;
    case login::LoginState::LoggedIn:
        return u"loggedIn"_s;
    case login::LoginState::NeedsLogin:
        return u"needsLogin"_s;
    case login::LoginState::NoShop:
        return u"noShop"_s;
    case login::LoginState::Unreachable:
        return u"unreachable"_s;
    }
    return {};
}

QJsonValue timeJson(const QDateTime& at)
{
    // Times go out in UTC and ISO form, so JSON readers get one zone. An invalid time becomes JSON
    // null.
    return at.isValid() ? QJsonValue(at.toUTC().toString(Qt::ISODate)) : QJsonValue();
}

QString localTime(const QDateTime& at)
{
    // Local time for people; a missing time shows as a dash so the column is never blank.
    return at.isValid() ? at.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s) : u"-"_s;
}

// A shop the run skipped because its login no longer holds, or that failed for it.
bool loginExpired(const Row& row)
{
    // Matches on reason text equal to the shared needs-login text, so this relies on the runs
    // writing exactly that text.
    return row.reason == shops::kNeedsLoginText;
}

int exitCodeOf(const QList<Row>& rows)
{
    // An expired login outranks every other failure. If one shop's login expired and another shop
    // failed, the code is 4, not 1. No rows at all gives 0.
    if (std::any_of(rows.cbegin(), rows.cend(), loginExpired))
        return kLoginExpired;
    if (std::any_of(rows.cbegin(), rows.cend(), [](const Row& r) { return r.outcome != Outcome::Done; }))
        return kSomeNotDone;
    return kAllDone;
}

// One line of progress: the shop, its outcome, and its step and reason when it has them.
QString progressLine(const Row& row)
{
    // Example: nick "abc" with step "layout" and reason "timeout" gives "abc: " followed by the
    // outcome name, then " layout — timeout".
    QString line = row.nick + u": "_s + outcomeName(row.outcome);
    if (!row.step.isEmpty())
        line += u' ' + row.step;
    if (!row.reason.isEmpty())
        line += u" — "_s + row.reason;
    return line;
}

QJsonObject rowJson(const Row& row)
{
    // For an expired login, "reason" carries one fixed text that scripts can match, while
    // "reasonText" always keeps the run's own text.
    return {
        {u"nick"_s, row.nick},
        {u"edition"_s, editionName(row.edition)},
        {u"outcome"_s, outcomeName(row.outcome)},
        {u"step"_s, row.step},
        {u"reason"_s, loginExpired(row) ? QString(kLoginExpiredReason) : row.reason},
        {u"reasonText"_s, row.reason},
        {u"backup"_s, row.backupFile},
        {u"started"_s, timeJson(row.started)},
        {u"ended"_s, timeJson(row.ended)},
    };
}

QJsonArray stringsJson(const QStringList& strings)
{
    return QJsonArray::fromStringList(strings);
}

// What one command writes: the JSON document is built as it goes and written once at the end.
class Reply
{
public:
    // The document starts with the action, so even a nothingRan document names what was asked.
    // Reply keeps references to the command and both streams, so all three must outlive it.
    Reply(const Command& command, QTextStream& out, QTextStream& err)
        : m_command(command), m_out(out), m_err(err), m_json{{u"action"_s, actionName(command.action)}}
    {}

    bool json() const { return m_command.json; }
    QJsonObject& document() { return m_json; }
    // Text for a person: written unless the output is JSON.
    void say(const QString& text)
    {
        if (!json())
            m_out << text << u'\n';
    }
    // Progress always goes to standard error and is flushed per line, so it shows at once and
    // never mixes with JSON on standard output.
    void progress(const QString& text) { m_err << text << Qt::endl; }

    // JSON is written only here, which keeps standard output to one document, and the exit code is
    // added to it first. Both streams are flushed whether JSON is on or not.
    int end(int code)
    {
        if (json()) {
            m_json.insert(u"exitCode"_s, code);
            m_out << QString::fromUtf8(QJsonDocument(m_json).toJson(QJsonDocument::Indented));
        }
        m_out.flush();
        m_err.flush();
        return code;
    }
    // The reason goes to standard error behind the prefix and into the JSON as "error". The
    // document is still written, so a JSON reader learns why nothing ran.
    int nothingRan(const QString& why)
    {
        m_err << "ordalo: "_L1 << why << Qt::endl;
        m_json.insert(u"error"_s, why);
        return end(kNothingRan);
    }
    // Arguments refused once the shops are known: nothing goes to standard output.
    int badArguments(const QString& why)
    {
        // Unlike nothingRan this never calls end, so no JSON is written; that matches a refusal
        // from parseArguments.
        m_err << "ordalo: "_L1 << why << Qt::endl;
        m_err.flush();
        return kBadArguments;
    }

private:
    const Command& m_command;
    QTextStream& m_out;
    QTextStream& m_err;
    QJsonObject m_json;
};

// The shop list as the window knows it, with the current shop's cookies in the program's jar
// (where ShopLogins looks for them).
class Shops
{
public:
    explicit Shops(const QString& dataFolder) : m_book(dataFolder) {}

    // The reason nothing can run; empty when the list has shops.
    QString load(Reply& reply)
    {
        QString problem;
        // A list that does not read does not stop the command. It is set aside and noted in the
        // progress, and the check for shops below then judges what the book holds.
        if (m_book.load(&problem) == shopbook::ShopBook::LoadEnd::KeptAside)
            reply.progress(u"ordalo: the shop list did not read (%1) and was kept aside as %2"_s.arg(
                problem, QDir::toNativeSeparators(m_book.keptAsidePath())));
        // As the window's first use of the list: a login of the time before it is its first shop.
        m_book.adoptSingleLogin();
        if (m_book.shops().isEmpty())
            return u"the shop list has no shops: add them in the window's shop list (店铺管理)"_s;
        // Only the current shop's saved cookies go into the jar. A current folder that the book
        // does not know is skipped.
        if (const shopbook::KnownShop* current = m_book.find(m_book.current()))
            takeSavedCookies(m_book.cookieFile(*current), CookieJar::instance());
        return {};
    }

    // The folders of the shops named (every shop when none is); nothing, with the nick that
    // is not in the list, when one is not.
    std::optional<QStringList> select(const QStringList& nicks, QString* unknown) const
    {
        QStringList folders;
        // No nicks means every shop, in the book's order.
        if (nicks.isEmpty()) {
            for (const shopbook::KnownShop& shop : m_book.shops())
                folders << shop.folder;
            return folders;
        }
        for (const QString& nick : nicks) {
            const shopbook::KnownShop* shop = m_book.findByNick(nick);
            // Stops at the first nick the book does not know and reports it; folders found before
            // it are dropped.
            if (!shop) {
                *unknown = nick;
                return std::nullopt;
            }
            folders << shop->folder;
        }
        return folders;
    }

    shopbook::ShopBook& book() { return m_book; }
    const shopbook::ShopBook& book() const { return m_book; }
    shops::ShopLogins& logins() { return m_logins; }

private:
    shopbook::ShopBook m_book;
    // Built from m_book, so m_book must stay declared above this member: members are initialized
    // in declaration order.
    shops::ShopLogins m_logins{m_book};
};

#ifdef Q_OS_UNIX
// A stop the system asks for while a run is under way (SIGTERM from systemd at shutdown or from
// kill, SIGINT from Ctrl+C) stops it as the window's "停止" does: the request under way ends,
// nothing more is sent or published, the shops under way end 失败 "已停止,店铺未发布" and the
// report is saved. The handler only writes a byte; the event loop reads it.
class StopOnSignal
{
public:
    explicit StopOnSignal(shops::ShopsRun& run)
    {
        // If no socket pair can be made, no handler is installed and the signals keep their
        // earlier handling. The destructor then does nothing.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_fds) != 0)
            return;
        // The event loop watches end 1 for reading; the handler writes to end 0.
        m_notifier.emplace(s_fds[1], QSocketNotifier::Read);
        // run is the connection's context, so the connection goes away with run. Reading the byte
        // empties the socket, so the notifier does not fire again for the same signal.
        QObject::connect(&*m_notifier, &QSocketNotifier::activated, &run, [&run] {
            char byte = 0;
            [[maybe_unused]] const ssize_t read = ::read(s_fds[1], &byte, 1);
            run.stop();
        });
        struct sigaction action = {};
        // The handler does no more than write one byte; the stop itself happens later in the event
        // loop.
        action.sa_handler = &StopOnSignal::heard;
        sigemptyset(&action.sa_mask);
        // SA_RESTART makes system calls interrupted by the signal resume rather than fail.
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, &m_term);
        ::sigaction(SIGINT, &action, &m_int);
        m_installed = true;
    }
    ~StopOnSignal()
    {
        // The earlier handlers come back before the sockets close, so a later signal never reaches
        // heard after its descriptors are gone.
        if (!m_installed)
            return;
        ::sigaction(SIGTERM, &m_term, nullptr);
        ::sigaction(SIGINT, &m_int, nullptr);
        // The notifier is removed before the descriptor it watches is closed.
        m_notifier.reset();
        ::close(s_fds[0]);
        ::close(s_fds[1]);
    }
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

private:
    static void heard(int)
    {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(s_fds[0], &byte, 1);
    }

    // Static because a signal handler gets no object. Only one StopOnSignal may therefore exist at
    // a time, since a second would replace the pair.
    static inline int s_fds[2] = {-1, -1};
    std::optional<QSocketNotifier> m_notifier;
    struct sigaction m_term = {};
    struct sigaction m_int = {};
    bool m_installed = false;
};
#endif

// Runs to its end, each change of a shop's row a line of progress.
bool runToEnd(shops::ShopsRun& run, const std::function<bool()>& start, Reply& reply)
{
#ifdef Q_OS_UNIX
    // Lives for the whole loop, so a signal at any point of the run stops it. The earlier handlers
    // return when this function returns.
    const StopOnSignal stopOnSignal(run);
#endif
    QEventLoop loop;
    // Connected before start, so rows that change during start itself are reported too.
    QObject::connect(&run, &shops::ShopsRun::rowChanged, &loop,
                     [&reply](int, const Row& row) { reply.progress(progressLine(row)); });
    QObject::connect(&run, &shops::ShopsRun::finished, &loop, &QEventLoop::quit);
    // The number of shops worked at the same time comes from the settings.
    run.setShopsAtOnce(toolkit::settings().shopsAtOnce);
    // False when the run refuses to start; callers turn that into nothingRan.
    if (!start())
        return false;
    // A run that finished inside start emitted finished before exec, and that quit would not end a
    // later exec. So the loop runs only while the run is still going.
    if (!run.isFinished())
        loop.exec();
    return true;
}

// The rows as a person reads them, and into the JSON document.
void tellRows(Reply& reply, const QList<Row>& rows, const std::function<void(int, QJsonObject&)>& more = {})
{
    QJsonArray shopsJson;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& row = rows.at(i);
        QJsonObject json = rowJson(row);
        // more adds fields for one action, keyed by the row's index, before the row goes into the
        // array.
        if (more)
            more(int(i), json);
        shopsJson.append(json);
        QStringList fields{row.nick, shops::outcomeText(row.outcome)};
        if (!row.step.isEmpty())
            fields << row.step;
        if (!row.reason.isEmpty())
            fields << row.reason;
        if (!row.backupFile.isEmpty())
            fields << u"备份 %1"_s.arg(QFileInfo(row.backupFile).fileName());
        reply.say(fields.join(u"  "_s));
    }
    reply.document().insert(u"shops"_s, shopsJson);
}

void tellReport(Reply& reply, const QString& reportPath)
{
    reply.document().insert(u"report"_s, reportPath);
    // An empty path means the report was not saved.
    reply.say(reportPath.isEmpty() ? u"The report could not be saved; the log says why."_s
                                   : u"Report: %1"_s.arg(QDir::toNativeSeparators(reportPath)));
}

// The template as the template service gives it: its detail, and its name from the class
// lists that hold it (its id when none does).
std::optional<shops::BatchTemplate> fetchTemplate(qint32 id)
{
    // FetchTemplateDetail reports no outcome, so an empty shopversion stands for both "no such
    // template" and "no answer".
    const TemplateDetailAnswer answer = FetchTemplateDetail(id);
    if (answer.detail.shopversion.isEmpty())
        return std::nullopt;
    QString name;
    // Classes 1 to 3 are searched in order, one request each. The search stops after the first
    // class whose list holds the id, and if that class holds the id more than once, the last
    // entry's name wins. Example: id 42 found in class 2 means class 3 is never requested.
    for (int templateClass = 1; templateClass <= 3 && name.isEmpty(); ++templateClass)
        for (const TemplateListEntry& entry : FetchTemplateList(templateClass))
            if (entry.templateid == id)
                name = entry.templatename;
    // Without a name, the id's digits serve as the name, e.g. "42".
    return shops::BatchTemplate{id, answer.detail, name.isEmpty() ? QString::number(id) : name};
}

class Execution
{
public:
    // Backups live in the "backups" folder under the data folder.
    Execution(const Command& command, QTextStream& out, QTextStream& err, const QString& dataFolder)
        : m_command(command), m_reply(command, out, err), m_data(dataFolder), m_shops(dataFolder),
          m_store(dataFolder + "/backups"_L1)
    {}

    int run()
    {
        // Settings problems are checked before the shop list is read.
        if (const QString problem = toolkit::settingsStartProblem(); !problem.isEmpty())
            return m_reply.nothingRan(problem);
        if (const QString problem = m_shops.load(m_reply); !problem.isEmpty())
            return m_reply.nothingRan(problem);
        // Restore is dispatched before shop selection, because it finds its shop from the backup
        // file and checks --shop itself.
        if (m_command.action == Action::Restore)
            return restore();
        QString unknown;
        const std::optional<QStringList> folders = m_shops.select(m_command.shops, &unknown);
        // An unknown nick gives code 2 and writes no JSON.
        if (!folders)
            return m_reply.badArguments(u"no shop \"%1\" in the shop list (see --list-shops)"_s.arg(unknown));
        m_folders = *folders;
        switch (m_command.action) {
        case Action::ListShops:
            return listShops();
        case Action::ListBackups:
            return listBackups();
        case Action::Decorate:
        case Action::Preview:
            return runTemplate();
        // run answers Help before any Execution exists, and Restore returned above, so these cases
        // only end with code 0.
        case Action::Help:
        case Action::Restore:
            break;
        }
        return m_reply.end(kAllDone);
    }

private:
    // The logins checked now, as the shop list checks them before a run: no login window, an
    // expired login is the shop's row.
    QList<shops::ShopJob> checkedJobs(const QStringList& folders)
    {
        // Every folder's login is checked now, before jobs are made, so each job carries the state
        // found now.
        m_shops.logins().checkNow(folders);
        return m_shops.logins().jobsFor(folders);
    }

    template <typename Run> void placeFiles(Run& run)
    {
        // Checked at compile time: only runs that have a reports folder get one, and every run
        // gets the data folder.
        if constexpr (requires { run.setReportsFolder(QString()); })
            run.setReportsFolder(m_data + "/reports"_L1);
        run.setDataFolder(m_data);
    }

    int listShops()
    {
        m_shops.logins().checkNow(m_folders);
        QJsonArray list;
        bool expired = false;
        bool other = false;
        for (const QString& folder : std::as_const(m_folders)) {
            const shopbook::KnownShop* shop = m_shops.book().find(folder);
            const login::LoginState state = m_shops.logins().check(folder).state;
            // Unchecked counts as expired, so a login not known to hold gives code 4. NoShop or
            // Unreachable alone give 1.
            expired =
                expired || state == login::LoginState::NeedsLogin || state == login::LoginState::Unchecked;
            other = other || state == login::LoginState::NoShop || state == login::LoginState::Unreachable;
            QJsonValue last;
            QString lastText;
            // Only a decorated shop gets a "lastDecoration" object. Otherwise the JSON value stays
            // null and the text column stays empty.
            if (shop->lastDecorationAt.isValid()) {
                last = QJsonObject{{u"at"_s, timeJson(shop->lastDecorationAt)},
                                   {u"template"_s, shop->lastTemplate},
                                   {u"outcome"_s, shop->lastOutcome}};
                lastText = u"%1 “%2” %3"_s.arg(localTime(shop->lastDecorationAt), shop->lastTemplate,
                                               shop->lastOutcome);
            }
            list.append(QJsonObject{{u"nick"_s, shop->nick},
                                    {u"edition"_s, editionName(shop->edition)},
                                    {u"shopUrl"_s, shop->shopUrl},
                                    {u"login"_s, loginName(state)},
                                    {u"loginText"_s, login::loginStateText(state)},
                                    {u"current"_s, folder == m_shops.book().current()},
                                    {u"lastDecoration"_s, last}});
            // An unnamed shop shows a placeholder. Trimming keeps an empty last column from
            // leaving trailing spaces.
            m_reply.say(QStringList{shop->nick.isEmpty() ? u"(未命名)"_s : shop->nick,
                                    editionCaption(shop->edition), login::loginStateText(state), lastText}
                            .join(u"  "_s)
                            .trimmed());
        }
        m_reply.document().insert(u"shops"_s, list);
        return m_reply.end(expired ? kLoginExpired : other ? kSomeNotDone : kAllDone);
    }

    int listBackups()
    {
        // at is the sort time: the backup's own time when the file reads, its modification time
        // when it does not, so unreadable backups still get a place in the order.
        struct Listed
        {
            QString nick;
            backup::Store::Entry entry;
            QDateTime at;
        };
        QList<Listed> all;
        for (const QString& folder : std::as_const(m_folders)) {
            const shopbook::KnownShop* shop = m_shops.book().find(folder);
            // A shop with no nick has no folder in the store and is skipped.
            if (shop->nick.isEmpty())
                continue;
            for (const backup::Store::Entry& entry : m_store.list(shop->nick))
                all.append({shop->nick, entry,
                            entry.backup ? entry.backup->takenAt : QFileInfo(entry.path).lastModified()});
        }
        // Newest first. The sort is stable, so backups with equal times keep the store's order
        // within a shop and the shops' order.
        std::stable_sort(all.begin(), all.end(),
                         [](const Listed& a, const Listed& b) { return a.at > b.at; });
        QJsonArray list;
        for (const Listed& l : std::as_const(all)) {
            const std::optional<backup::Backup>& b = l.entry.backup;
            const QString file = QFileInfo(l.entry.path).fileName();
            QJsonObject json{{u"nick"_s, l.nick},
                             {u"takenAt"_s, timeJson(l.at)},
                             {u"file"_s, file},
                             {u"path"_s, l.entry.path},
                             {u"unfinished"_s, l.entry.unfinished}};
            // A backup that reads adds its template and reason; one that does not adds why it did
            // not read.
            if (b) {
                json.insert(u"template"_s, b->templateName);
                json.insert(u"templateId"_s, b->templateId);
                json.insert(u"reason"_s, b->reason);
            } else {
                json.insert(u"problem"_s, l.entry.problem);
            }
            list.append(json);
            m_reply.say(QStringList{localTime(l.at), l.nick,
                                    b ? b->templateName : u"（无法读取：%1）"_s.arg(l.entry.problem), file}
                            .join(u"  "_s));
        }
        m_reply.document().insert(u"backups"_s, list);
        return m_reply.end(kAllDone);
    }

    int runTemplate()
    {
        // The template is looked up before any login check, so an unknown template costs no shop a
        // request.
        const std::optional<shops::BatchTemplate> chosen = fetchTemplate(m_command.templateId);
        if (!chosen)
            return m_reply.nothingRan(
                u"template %1 was not found at the template service, or it did not answer"_s.arg(
                    m_command.templateId));
        m_reply.document().insert(u"template"_s,
                                  QJsonObject{{u"id"_s, chosen->id}, {u"name"_s, chosen->name}});
        // Part names are written in the table's order from partNames.
        m_reply.document().insert(u"parts"_s, stringsJson(partNames(m_command.parts)));
        const QList<shops::ShopJob> jobs = checkedJobs(m_folders);

        if (m_command.action == Action::Preview) {
            shops::BatchPreview run(jobs, {*chosen});
            run.setParts(m_command.parts);
            placeFiles(run);
            if (!runToEnd(
                    run, [&run] { return run.start(); }, m_reply))
                return m_reply.nothingRan(u"the preview could not start"_s);
            // Preview and restore pass no template name here; only the decoration passes one.
            m_shops.logins().keepRunEnds(m_folders, run);
            m_reply.say(u"Preview of “%1” (%2); nothing was written:"_s.arg(chosen->name).arg(chosen->id));
            tellRows(m_reply, run.rows(), [this, &run](int index, QJsonObject& json) {
                // A row with no preview gets an empty change list and switchDue false.
                const std::optional<shops::ShopPreview> read = run.preview(index);
                json.insert(u"changes"_s, stringsJson(read ? backup::changedParts(read->plan, m_command.parts)
                                                           : QStringList()));
                json.insert(u"switchDue"_s, read && read->plan.switchDue);
            });
            return m_reply.end(exitCodeOf(run.rows()));
        }

        shops::BatchRun run(jobs, {*chosen}, m_store);
        run.setParts(m_command.parts);
        placeFiles(run);
        if (!runToEnd(
                run, [&run] { return run.start(); }, m_reply))
            return m_reply.nothingRan(u"the decoration could not start"_s);
        m_shops.logins().keepRunEnds(m_folders, run, chosen->name);
        m_reply.say(u"Decoration with “%1” (%2):"_s.arg(chosen->name).arg(chosen->id));
        tellRows(m_reply, run.rows());
        tellReport(m_reply, run.reportPath());
        return m_reply.end(exitCodeOf(run.rows()));
    }

    // The backup named: a file, or a file name of a listed shop's backups.
    QString backupPath() const
    {
        // An existing file wins, whether the path is relative to the working folder or absolute.
        if (const QFileInfo file(m_command.backup); file.isFile())
            return file.absoluteFilePath();
        // Text with a slash or backslash is a path, and it named no file, so nothing is searched.
        // Bare names are looked up in the shops' store folders.
        if (m_command.backup.contains(u'/') || m_command.backup.contains(u'\\'))
            return {};
        // The first shop in the book's order whose store folder holds a file of that name wins.
        for (const shopbook::KnownShop& shop : m_shops.book().shops()) {
            if (shop.nick.isEmpty())
                continue;
            const QString candidate = m_store.shopFolder(shop.nick) + u'/' + m_command.backup;
            if (QFileInfo(candidate).isFile())
                return candidate;
        }
        return {};
    }

    int restore()
    {
        const QString path = backupPath();
        // JSON gets the resolved path when one is found, otherwise the text as given.
        m_reply.document().insert(u"backup"_s, path.isEmpty() ? m_command.backup : path);
        if (path.isEmpty())
            return m_reply.nothingRan(u"no backup file \"%1\" (see --list-backups)"_s.arg(m_command.backup));
        QString problem;
        const std::optional<backup::Backup> target = backup::Store::read(path, &problem);
        if (!target)
            return m_reply.nothingRan(u"the backup %1 does not read: %2"_s.arg(path, problem));
        // The shop comes from the nick recorded in the backup, not from --shop.
        const shopbook::KnownShop* shop = m_shops.book().findByNick(target->nick);
        if (!shop)
            return m_reply.nothingRan(
                u"the backup is of the shop \"%1\", which is not in the shop list"_s.arg(target->nick));
        // --shop may only name that exact shop. "--shop all" has already become no shops and
        // passes, and duplicates were already removed.
        if (!m_command.shops.isEmpty() && m_command.shops != QStringList{target->nick})
            return m_reply.badArguments(
                u"the backup is of the shop \"%1\", not of the shop given with --shop"_s.arg(target->nick));
        m_reply.document().insert(u"parts"_s, stringsJson(partNames(m_command.parts)));
        m_folders = {shop->folder};

        // One row of a run that wrote the shop, with this backup taken before it.
        Row written;
        written.nick = target->nick;
        written.outcome = Outcome::Done;
        written.backupFile = path;
        shops::BatchRestore run(checkedJobs(m_folders), {written}, m_store);
        run.setParts(m_command.parts);
        placeFiles(run);
        if (!runToEnd(
                run, [&run] { return run.start(); }, m_reply))
            return m_reply.nothingRan(u"the restore could not start"_s);
        m_shops.logins().keepRunEnds(m_folders, run);
        // The header names the file and when the backup was taken, in local time.
        m_reply.say(u"Restore of %1 (%2):"_s.arg(QFileInfo(path).fileName(), localTime(target->takenAt)));
        tellRows(m_reply, run.rows());
        tellReport(m_reply, run.reportPath());
        return m_reply.end(exitCodeOf(run.rows()));
    }

    const Command& m_command;
    Reply m_reply;
    QString m_data;
    Shops m_shops;
    backup::Store m_store;
    QStringList m_folders;
};

} // namespace

int execute(const Command& command, QTextStream& out, QTextStream& err, const QString& dataFolder)
{
    // The Execution is a temporary, so its Reply holds out and err only for this call.
    return Execution(command, out, err, dataFolder).run();
}

int run(const QStringList& arguments, QTextStream& out, QTextStream& err, const QString& dataFolder)
{
    const Parsed parsed = parseArguments(arguments);
    if (!parsed.command) {
        // A refusal writes only standard error and never JSON, even with --json.
        err << "ordalo: "_L1 << parsed.error << Qt::endl;
        return kBadArguments;
    }
    // Help needs neither settings nor a shop list.
    if (parsed.command->action == Action::Help) {
        out << helpText();
        out.flush();
        return kAllDone;
    }
    return execute(*parsed.command, out, err, dataFolder);
}

int run(const QStringList& arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    const Parsed parsed = parseArguments(arguments);
    // The log and the CA file are set up only when a real action will run with usable settings.
    // Bad arguments, help and missing settings skip this, and the other run overload then reports
    // them.
    if (parsed.command && parsed.command->action != Action::Help &&
        toolkit::settingsStartProblem().isEmpty()) {
        toolkit::startLog();
        toolkit::keepLogInfoInFile(true);
        qCInfo(lcShops).noquote() << "command line started:" << actionName(parsed.command->action);
        // Before any request: https peers are checked against the authorities the settings name.
        net::setTrustedCaFile(toolkit::settings().caFilePath());
    }
    // The user's data folder is passed in; the other run overload lets a caller give a different
    // one.
    return run(arguments, out, err, toolkit::userDataFolder());
}

} // namespace cli
