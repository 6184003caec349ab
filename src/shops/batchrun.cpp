#include "shops/batchrun.h"

#include "backup/beforedecoration.h"
#include "decoration/checks.h"
#include "net/cookiejar.h"
#include "site/steps.h"
#include "toolkit/clock.h"
#include "toolkit/log.h"

#include <QSet>
#include <QThreadPool>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace shops {

namespace {

using site::Step;
using site::StepFailure;

// What one worker takes: copies, so that it shares nothing with the UI thread but the cancel
// flag (and the backups folder, where each shop writes only its own folder).
struct Work
{
    ShopJob job;
    BatchTemplate chosen;
    decoration::Parts parts;
    backup::Store store;
    const std::atomic_bool* cancel = nullptr;
    bool sameShopEarlier = false; // another row of this run writes the same shop
};

// One shop's run from its checks to its use report, on the worker's thread; the row says how
// far it got. As the main window's run with the template switch followed by the decoration,
// except that nothing is asked: where the window would ask, the shop is skipped.
class ShopRun
{
public:
    ShopRun(const Work& work, ShopSession& shop, Row& row, std::function<void()> changed)
        : m_work(work), m_shop(shop), m_row(row), m_changed(std::move(changed))
    {
        m_inputs.edition = shop.edition;
        m_inputs.detail = work.chosen.detail;
        m_inputs.templateId = work.chosen.id;
        m_inputs.parts = work.parts;
        m_inputs.cancel = work.cancel;
    }

    // Whether the template service heard of the shop's published decoration.
    bool run()
    {
        if (!m_work.job.skipReason.isEmpty())
            return skip(m_work.job.skipReason);
        if (m_work.sameShopEarlier)
            return skip(kSameShopTwiceText.toString());
        const decoration::CheckInputs check{
            m_shop.nick, m_shop.shopUrl, m_shop.edition, true, m_work.chosen.detail.shopversion, false};
        if (const std::optional<decoration::Refusal> refusal = decoration::refusalFor(check))
            return skip(refusal->message);

        if (m_shop.edition == Edition::Professional && !switchIfOffered())
            return false;
        if (m_backup.path.isEmpty() && !backUp())
            return false;
        if (cancelled())
            return stopped(QString());

        decoration::StepResult failed;
        bool useReported = false;
        QString lastText;
        const bool published = decoration::runDecorationSequence(
            m_shop, m_inputs,
            [this, &lastText](const QString& text) {
                lastText = text;
                show(text);
            },
            &failed, &useReported);
        const decoration::DraftEnd draft =
            published ? decoration::DraftEnd::Published : decoration::draftEndOfStop(m_inputs.parts, failed);
        if (draft != decoration::DraftEnd::Unchanged)
            m_shop.unpublishedDraft = draft == decoration::DraftEnd::Unpublished;
        if (published) {
            m_row.outcome = Outcome::Done;
            m_row.step.clear();
            return useReported;
        }
        m_work.store.markUnfinished(m_backup.path);
        if (failed.failure == StepFailure::Cancelled)
            return stopped(site::stepName(failed.step));
        // The sequence's last text is its failure text, with the note on categories already live.
        return fail(site::stepName(failed.failed() ? failed.step : Step::Publication), lastText);
    }

private:
    bool cancelled() const { return m_work.cancel->load(); }

    void show(const QString& stepText)
    {
        m_row.step = stepText;
        m_changed();
    }

    bool skip(const QString& why)
    {
        m_row.outcome = Outcome::Skipped;
        m_row.step.clear();
        m_row.reason = why;
        return false;
    }

    bool fail(const QString& step, const QString& why)
    {
        m_row.outcome = Outcome::Failed;
        m_row.step = step;
        m_row.reason = why;
        return false;
    }

    bool stopped(const QString& step)
    {
        return fail(step.isEmpty() ? m_row.step : step, kStoppedText.toString());
    }

    // The backup before the first write. False when nothing may be written; the row says why.
    bool backUp()
    {
        show(backup::kBackingUpText.toString());
        m_backup = backup::takeBackup(m_work.store, m_shop, m_inputs, m_work.chosen.name);
        m_row.backupFile = m_backup.path;
        if (m_backup.cancelled || cancelled())
            return stopped(QString());
        if (m_backup.usable())
            return true;
        if (m_backup.readFailure == StepFailure::LoginExpired)
            return skip(kNeedsLoginText.toString());
        if (m_backup.withoutLayout)
            return skip(kPartialBackupText.arg(m_backup.missingParts.join(u"、"_s)));
        return skip(kNoBackupText.toString());
    }

    // A professional shop still on the old template system moves to the new one, backed up
    // first; the decoration then goes on in the same run. False when the shop goes no further.
    bool switchIfOffered()
    {
        show(site::progressText(Step::SwitchCheck));
        bool backupTried = false;
        decoration::StepResult step;
        const decoration::SwitchOutcome outcome =
            decoration::switchTemplateIfOffered(m_shop, &step, m_work.cancel, [this, &backupTried] {
                backupTried = true;
                if (!backUp())
                    return false;
                show(site::progressText(Step::Switch));
                return !cancelled();
            });
        const bool backedUp = backupTried && m_backup.usable();
        switch (outcome) {
        case decoration::SwitchOutcome::NotDue:
        case decoration::SwitchOutcome::Switched:
            return true;
        case decoration::SwitchOutcome::Declined:
            // backUp() has said why, unless the stop came right after it.
            return cancelled() && m_row.outcome == Outcome::Running ? stopped(QString()) : false;
        case decoration::SwitchOutcome::Failed:
            m_work.store.markUnfinished(m_backup.path);
            return fail(site::stepName(Step::Switch), kSwitchFailedText.toString());
        case decoration::SwitchOutcome::StepFailed:
            break;
        }
        if (backedUp)
            m_work.store.markUnfinished(m_backup.path);
        if (step.failure == StepFailure::Cancelled)
            return stopped(site::stepName(step.step));
        // The first read of the shop: an expired login is known before anything is written.
        if (step.step == Step::SwitchCheck && step.failure == StepFailure::LoginExpired)
            return skip(kNeedsLoginText.toString());
        return fail(site::stepName(step.step), site::failureText(step.step, step.failure));
    }

    const Work& m_work;
    ShopSession& m_shop;
    Row& m_row;
    std::function<void()> m_changed;
    decoration::RunInputs m_inputs;
    backup::TakenBackup m_backup;
};

} // namespace

BatchRun::BatchRun(QList<ShopJob> jobs, QList<BatchTemplate> templates, backup::Store store, QObject* parent)
    : QObject(parent), m_jobs(std::move(jobs)), m_templates(std::move(templates)), m_store(std::move(store)),
      m_pool(std::make_unique<QThreadPool>())
{
    for (const ShopJob& job : std::as_const(m_jobs)) {
        Row row;
        row.nick = job.session.nick;
        row.edition = job.session.edition;
        m_rows.append(row);
        m_ends.append(ShopEnd());
    }
}

BatchRun::~BatchRun()
{
    m_cancel = true;
    m_pool->waitForDone();
}

BatchTemplate BatchRun::templateFor(Edition edition) const
{
    for (const BatchTemplate& t : m_templates)
        if (t.detail.shopversion == editionCaption(edition))
            return t;
    return m_templates.value(0);
}

void BatchRun::setShopsAtOnce(int count)
{
    m_atOnce = std::max(count, 1);
}

bool BatchRun::start()
{
    if (m_started || !m_parts.any() || m_templates.isEmpty())
        return false;
    m_started = true;
    m_startedAt = toolkit::currentDateTime();
    qCInfo(lcShops) << "run of" << m_jobs.size() << "shops," << m_atOnce << "at once";
    if (m_jobs.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_finished = true;
                m_reportPath = saveReport(m_rows, m_startedAt, m_reportsFolder);
                emit finished();
            },
            Qt::QueuedConnection);
        return true;
    }
    m_pool->setMaxThreadCount(m_atOnce);
    QSet<QString> nicks;
    for (qsizetype i = 0; i < m_jobs.size(); ++i) {
        Work work{m_jobs.at(i), templateFor(m_jobs.at(i).session.edition), m_parts, m_store, &m_cancel,
                  false};
        work.sameShopEarlier = nicks.contains(work.job.session.nick);
        nicks.insert(work.job.session.nick);
        const int index = int(i);
        Row row = m_rows.at(i);
        // The rows go to the UI thread as copies; a shop's end waits for nothing there.
        m_pool->start([this, index, work = std::move(work), row]() mutable {
            ShopEnd shopEnd;
            shopEnd.ended = true;
            if (work.cancel->load()) {
                shopEnd.session = work.job.session;
                shopEnd.session.jar = nullptr;
                shopEnd.cookies = work.job.cookies;
                QMetaObject::invokeMethod(
                    this, [this, index, row, shopEnd] { end(index, row, shopEnd, 0); }, Qt::QueuedConnection);
                return;
            }
            // Made here: a jar answers only on the thread it was made on, so this shop's
            // requests carry this shop's cookies and no other's.
            CookieJar jar;
            for (const QNetworkCookie& cookie : std::as_const(work.job.cookies))
                jar.insertCookie(cookie);
            ShopSession shop = work.job.session;
            shop.jar = &jar;
            const auto changed = [this, index, &row] {
                QMetaObject::invokeMethod(
                    this, [this, index, row] { post(index, row); }, Qt::QueuedConnection);
            };
            row.outcome = Outcome::Running;
            row.started = toolkit::currentDateTime();
            changed();
            const qint32 reported = ShopRun(work, shop, row, changed).run() ? work.chosen.id : 0;
            row.ended = toolkit::currentDateTime();
            if (row.outcome == Outcome::Running) // cannot stay so; taken as stopped rather than lost
                row.outcome = Outcome::Failed;
            qCInfo(lcShops).noquote()
                << "shop" << index + 1 << outcomeText(row.outcome) << row.step << row.reason;
            shopEnd.session = shop;
            shopEnd.session.jar = nullptr;
            shopEnd.cookies = jar.everyCookie();
            QMetaObject::invokeMethod(
                this, [this, index, row, shopEnd, reported] { end(index, row, shopEnd, reported); },
                Qt::QueuedConnection);
        });
    }
    return true;
}

void BatchRun::stop()
{
    if (isRunning()) {
        qCInfo(lcShops) << "run stopped";
        m_cancel = true;
    }
}

void BatchRun::post(int index, const Row& row)
{
    // A late change of a shop already ended is not news.
    if (m_ends.at(index).ended)
        return;
    m_rows[index] = row;
    emit rowChanged(index, row);
}

void BatchRun::end(int index, const Row& row, const ShopEnd& shopEnd, qint32 reportedTemplateId)
{
    m_rows[index] = row;
    m_ends[index] = shopEnd;
    emit rowChanged(index, row);
    if (reportedTemplateId != 0)
        emit templateUseReported(reportedTemplateId);
    if (++m_ended == m_jobs.size()) {
        m_finished = true;
        m_reportPath = saveReport(m_rows, m_startedAt, m_reportsFolder);
        qCInfo(lcShops) << "run finished";
        emit finished();
    }
}

} // namespace shops
