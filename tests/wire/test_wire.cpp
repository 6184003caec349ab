// The requests the program sends, pinned byte for byte. Each flow of the table runs in the
// real main window against the in-process sandbox; what the sandbox logged, as canonical text
// (canonical() below), must equal golden/<flow>.txt. A difference fails with a diff of the two,
// and the text of this run is left in <build>/tests/wire-actual/.
//
// A deliberate change of the wire: rewrite the golden files from this build, then review their
// diff with the change:
//   cd build && ORDALO_WIRE_WRITE=1 ctest -R test_wire
#include "backup/backupwindow.h"
#include "backup/changeswindow.h"
#include "catalogue/cataloguepanel.h"
#include "download/down.h"
#include "download/update.h"
#include "sandbox/sandbox.h"
#include "shell/formmain.h"
#include "shell/global.h"
#include "support/overrides.h"
#include "support/sandboxsession.h"
#include "toolkit/messagebox.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;
using sandbox::Service;
using toolkit::MessageBox;

namespace {

constexpr int kWait = 60000; // the merged suite runs under heavy load
const QString kPublished = u"站点发布完成!"_s;

template <typename T> T* control(const QObject& parent, const QByteArray& name)
{
    T* found = parent.findChild<T*>(QLatin1StringView(name));
    if (!found)
        qFatal("no control %s", name.constData());
    return found;
}

// Once a modal window of type T is up and `ready`, runs `step` inside its event loop, then
// closes the window (also when it is not ready in time). `ready` is polled, never waited for:
// the window's own reads may run in an event loop that the poll is nested in.
template <typename T>
void whenModal(const std::function<void()>& open, const std::function<bool(T&)>& ready,
               const std::function<void(T&)>& step = {})
{
    bool closed = false, stepped = false;
    const QDeadlineTimer deadline(kWait);
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!window || closed || (!ready(*window) && !deadline.hasExpired()))
            return;
        closed = true; // the step's own event loops run this timer too
        if (ready(*window)) {
            stepped = true;
            if (step)
                step(*window);
        }
        control<QPushButton>(*window, "CloseButton")->click();
    });
    poll.start();
    open();
    QVERIFY2(stepped, "the window did not get ready");
}

// One flow: the main window and the sandbox it talks to, and what of the log varies by run.
struct Flow
{
    testsupport::SandboxRun& run;
    FormMain& form;
    std::optional<testsupport::ShopLogin> login;

    void logIn(const QString& account, const QString& password)
    {
        login = run.logInToShop(account, password);
        if (!login)
            qFatal("cannot log in as %s", qPrintable(account));
        testsupport::showLogin(form, *login);
    }

    // The edition's first template, chosen as the seller does: its class (which chooses the
    // list's first entry), then its entry.
    void choose(sandbox::Edition edition)
    {
        const QList<sandbox::TemplateSpec> templates = run.sb.templates();
        const auto t =
            std::find_if(templates.cbegin(), templates.cend(),
                         [edition](const sandbox::TemplateSpec& s) { return s.edition == edition; });
        QVERIFY(t != templates.cend());
        // Each choice reads its preview picture in the background; none may land in the record.
        QSignalSpy pictures(control<Down>(form, "Preview"), &Down::readFinished);
        const QByteArray index = QByteArray::number(t->templateClass);
        control<QRadioButton>(form, "Option1_" + index)->setChecked(true);
        int choices = 1;
        if (form.catalogue().currentTemplateId() != t->id) {
            auto* combo = control<QComboBox>(form, "Combo1_" + index);
            combo->setCurrentIndex(combo->findText(t->name));
            emit combo->activated(combo->currentIndex());
            ++choices;
        }
        QCOMPARE(form.catalogue().currentTemplateId(), t->id);
        QTRY_COMPARE_WITH_TIMEOUT(pictures.count(), choices, kWait);
    }

    // The log from here on is the flow's.
    void record()
    {
        run.sb.clearRequests();
        MessageBox::takeShown();
    }

    void decorate()
    {
        control<QPushButton>(form, "Command2")->click();
        QCOMPARE(control<QLabel>(form, "ZxProgress")->text(), kPublished);
    }
};

using FlowSteps = void (*)(Flow&);

// The flows pinned, each from a fresh sandbox; only what follows record() is compared.
const struct
{
    const char* name;
    FlowSteps steps;
} kFlows[] = {
    {"decoration-basic",
     [](Flow& f) {
         f.logIn(u"basic"_s, u"basic123"_s);
         f.choose(sandbox::Edition::Basic);
         f.record();
         f.decorate(); // the backup's reads, then the writes
     }},
    {"decoration-professional",
     [](Flow& f) {
         f.logIn(u"switched"_s, u"switched123"_s);
         f.choose(sandbox::Edition::Professional);
         f.record();
         f.decorate();
     }},
    {"decoration-switch",
     [](Flow& f) {
         f.logIn(u"pro"_s, u"pro123"_s);
         f.choose(sandbox::Edition::Professional);
         f.record();
         // The first click moves the shop to the new template system and asks for a second.
         control<QPushButton>(f.form, "Command2")->click();
         QCOMPARE(MessageBox::takeShown().size(), 1);
         f.decorate();
     }},
    {"preview",
     [](Flow& f) {
         f.logIn(u"basic"_s, u"basic123"_s);
         f.choose(sandbox::Edition::Basic);
         f.record();
         // Closed once the shop is read and both shop signs are shown.
         whenModal<ChangesWindow>([&f] { f.form.PreviewLinkClick(); },
                                  [](ChangesWindow& changes) {
                                      return changes.plan() &&
                                             !control<Down>(changes, "SignNow")->picture().isNull() &&
                                             !control<Down>(changes, "SignAfter")->picture().isNull();
                                  });
         QCOMPARE(control<QLabel>(f.form, "ZxProgress")->text(), QString());
     }},
    {"restore",
     [](Flow& f) {
         f.logIn(u"basic"_s, u"basic123"_s);
         f.choose(sandbox::Edition::Basic);
         f.decorate();
         f.record();
         const testsupport::ScopedMessageBoxAnswer yes(MessageBox::AnswerYes);
         // The newest backup, selected as the window opens: the one taken before the decoration.
         whenModal<BackupWindow>([&f] { f.form.BackupLinkClick(); }, [](BackupWindow&) { return true; },
                                 [](BackupWindow& backups) {
                                     control<QPushButton>(backups, "Restore")->click();
                                     QCOMPARE(control<QLabel>(backups, "Progress")->text(), u"还原完成!"_s);
                                 });
     }},
    {"startup",
     [](Flow& f) {
         f.record();
         // Main()'s start: the catalogue's first reads and the update check, at the same time.
         f.form.Load();
         f.form.show();
         const Updater* updater = StartUpdateCheck(f.form);
         QTRY_VERIFY_WITH_TIMEOUT(!f.form.catalogue().reading(), kWait);
         QTRY_COMPARE_WITH_TIMEOUT(updater->state(), Updater::State::Idle, kWait);
         // The pictures the lists name: the two thumbnails and the custom template's.
         QTRY_VERIFY_WITH_TIMEOUT(!control<Down>(f.form, "ZxPic_1")->picture().isNull() &&
                                      !control<Down>(f.form, "ZxPic_2")->picture().isNull() &&
                                      !control<Down>(f.form, "Preview")->picture().isNull(),
                                  kWait);
     }},
};

// Reads the program sends together, each run of one group in the order the peers' threads
// happened to log them, so sorted: the backup's reads after the layout page, and the reads of
// the background (the start's lists and update check, and every picture).
enum class Together
{
    No,
    Backup,
    Background,
};

const struct
{
    Service service;
    QByteArray pathPrefix;
    Together group;
} kTogether[] = {
    {Service::ShopAdmin, "/template/customStyle.htm", Together::Backup},
    {Service::ShopAdmin, "/widget/moduleForm.htm", Together::Backup},
    {Service::OpenApi, "/router/rest", Together::Backup},
    {Service::TemplateApi, "/Api/User/GovermentTemplate.aspx", Together::Background},
    {Service::TemplateApi, "/Api/User/DefineTemplatePage.aspx", Together::Background},
    {Service::UpdateFeed, "/api/sys/subsys.asp", Together::Background},
    {Service::TemplateWeb, "/pic/", Together::Background},
};

Together groupOf(const sandbox::LoggedRequest& r)
{
    for (const auto& t : kTogether)
        if (r.method == "GET" && r.service == t.service && r.path().startsWith(t.pathPrefix))
            return t.group;
    return Together::No;
}

// Bytes outside printable ASCII, and the backslash, as \xNN: the text stays one line a field.
QByteArray escaped(const QByteArray& bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e || c == '\\')
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

// The log as text: a block per request (service, method, raw target, every header line in
// order, then the body if any after a blank line), with what differs from run to run as
// placeholders: each peer's port, plain and percent-encoded (the sandbox takes free ports),
// and the session's cookie and page token (random). The sandbox is fresh and the clock and the
// open-API secret fixed, so shop ids, timestamps and signatures stay verbatim. A Content-Length
// that matches its body says so instead of its number, which changes with the ports in the body.
QByteArray canonical(const QList<sandbox::LoggedRequest>& log, const sandbox::Sandbox& sb,
                     const std::optional<testsupport::ShopLogin>& login)
{
    QList<std::pair<QByteArray, QByteArray>> varying;
    for (const Service s : sandbox::allServices()) {
        const QByteArray address = sb.address(s).toLatin1(), port = QByteArray::number(sb.port(s));
        const QByteArray placeholder = '<' + sandbox::serviceName(s).toLatin1() + " port>";
        for (const QByteArray separator : {":", "%3A", "%3a"})
            varying.append({address + separator + port, address + separator + placeholder});
    }
    if (login) {
        varying.append({login->session.cookie, "<session cookie>"});
        varying.append({login->session.token, "<token>"});
    }
    // Longer first, so that no port is taken for the start of a longer one.
    std::sort(varying.begin(), varying.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    const auto normalised = [&varying](QByteArray bytes) {
        for (const auto& [value, placeholder] : varying)
            bytes.replace(value, placeholder);
        return escaped(bytes);
    };

    QList<QByteArray> blocks;
    for (const sandbox::LoggedRequest& r : log) {
        QByteArray block = "### " + sandbox::serviceName(r.service).toLatin1() + ' ' + r.method + ' ' +
                           normalised(r.target) + '\n';
        for (const auto& [name, value] : r.headers) {
            const bool length = name.compare("Content-Length", Qt::CaseInsensitive) == 0 &&
                                value == QByteArray::number(r.body.size());
            block += escaped(name) + ": " + (length ? "<length of the body>" : normalised(value)) + '\n';
        }
        if (!r.body.isEmpty())
            block += '\n' + normalised(r.body) + '\n';
        blocks.append(block);
    }
    for (qsizetype i = 0; i < log.size();) {
        qsizetype end = i + 1;
        while (groupOf(log[i]) != Together::No && end < log.size() && groupOf(log[end]) == groupOf(log[i]))
            ++end;
        std::sort(blocks.begin() + i, blocks.begin() + end);
        i = end;
    }
    return blocks.join('\n');
}

// The lines that differ, with three lines around each change, as `diff -u` shows them.
QByteArray lineDiff(const QByteArray& expected, const QByteArray& actual)
{
    const QList<QByteArray> a = expected.split('\n'), b = actual.split('\n');
    const qsizetype n = a.size(), m = b.size();
    // common(i, j): how many lines a[i..] and b[j..] have in common, in order.
    QList<int> table((n + 1) * (m + 1), 0);
    const auto common = [&table, m](qsizetype i, qsizetype j) -> int& { return table[i * (m + 1) + j]; };
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            common(i, j) =
                a[i] == b[j] ? common(i + 1, j + 1) + 1 : std::max(common(i + 1, j), common(i, j + 1));
    struct Line
    {
        char op;
        QByteArray text;
        qsizetype golden, run; // 1-based line numbers where it stands
    };
    QList<Line> lines;
    for (qsizetype i = 0, j = 0; i < n || j < m;) {
        if (i < n && j < m && a[i] == b[j]) {
            lines.append({' ', a[i], i + 1, j + 1});
            ++i, ++j;
        } else if (i < n && (j == m || common(i + 1, j) >= common(i, j + 1))) {
            lines.append({'-', a[i], i + 1, j + 1});
            ++i;
        } else {
            lines.append({'+', b[j], i + 1, j + 1});
            ++j;
        }
    }
    QByteArray out = "--- golden\n+++ this run\n";
    qsizetype shown = 0; // lines already written
    for (qsizetype k = 0; k < lines.size(); ++k) {
        if (lines[k].op == ' ')
            continue;
        const qsizetype from = std::max(k - 3, shown), to = std::min(k + 4, lines.size());
        if (from > shown || shown == 0)
            out += "@@ golden line " + QByteArray::number(lines[from].golden) + ", this run line " +
                   QByteArray::number(lines[from].run) + " @@\n";
        for (qsizetype c = from; c < to; ++c)
            out += lines[c].op + lines[c].text + '\n';
        shown = to;
    }
    return out;
}

} // namespace

class TestWire : public QObject
{
    Q_OBJECT
private slots:
    void flows_data()
    {
        QTest::addColumn<int>("flow");
        for (int i = 0; i < int(std::size(kFlows)); ++i)
            QTest::newRow(kFlows[i].name) << i;
    }

    void flows()
    {
        QFETCH(int, flow);
        // The backups of this flow alone, so that the restore's is the one it took.
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        // A fresh sandbox for every flow: its shops' ids do not depend on what ran before.
        testsupport::SandboxRun run;
        sandbox::Options options = sandbox::Options::anyPorts();
        options.appSecret = u"wire-test-secret"_s; // with the fixed clock, the same signatures
        QVERIFY2(run.start(options), qPrintable(run.sb.errorText()));
        FormMain form;
        Flow f{run, form, std::nullopt};
        kFlows[flow].steps(f);
        if (QTest::currentTestFailed())
            return;
        const QByteArray text = canonical(run.sb.requests(), run.sb, f.login);

        const QString name = QString::fromLatin1(kFlows[flow].name) + u".txt"_s;
        QFile golden(QStringLiteral(ORDALO_WIRE_GOLDEN) + u'/' + name);
        if (qEnvironmentVariableIntValue("ORDALO_WIRE_WRITE") == 1) {
            QVERIFY2(golden.open(QIODevice::WriteOnly) && golden.write(text) == text.size(),
                     qPrintable(golden.fileName()));
            qInfo("rewrote %s", qPrintable(golden.fileName()));
            return;
        }
        QVERIFY2(golden.open(QIODevice::ReadOnly),
                 qPrintable(golden.fileName() + u" (ORDALO_WIRE_WRITE=1 writes it)"_s));
        const QByteArray expected = golden.readAll();
        const QString actualDir = QCoreApplication::applicationDirPath() + u"/wire-actual"_s;
        QFile actual(actualDir + u'/' + name);
        QVERIFY(QDir().mkpath(actualDir) && actual.open(QIODevice::WriteOnly) &&
                actual.write(text) == text.size());
        if (text != expected)
            QFAIL(("the requests differ from " + golden.fileName().toUtf8() +
                   " (this run's: " + actual.fileName().toUtf8() + ")\n" + lineDiff(expected, text))
                      .constData());
    }

private:
    QTemporaryDir m_folder;
    testsupport::ScopedProgramFolder m_programFolder{m_folder.path()};
    // Open-API timestamps come from this clock.
    testsupport::ScopedClock m_clock{QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))};
    testsupport::ScopedMessageBoxAnswer m_answers{MessageBox::AnswerOk};
};

QTEST_MAIN(TestWire)
#include "test_wire.moc"
