#include "shops/shopsrun.h"

#include "backup/shoplock.h"
#include "net/cookiejar.h"
#include "toolkit/clock.h"
#include "toolkit/log.h"

#include <QSet>
#include <QThreadPool>
#include <optional>

namespace shops {

ShopsRun::ShopsRun(QList<ShopJob> jobs, Report report, Access access, const char* kind, QObject* parent)
    : QObject(parent), m_jobs(std::move(jobs)), m_report(report), m_access(access), m_kind(kind),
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

ShopsRun::~ShopsRun()
{
    m_cancel = true;
    m_pool->waitForDone();
}

void ShopsRun::setShopsAtOnce(int count)
{
    m_atOnce = std::max(count, 1);
}

QList<ShopJob> ShopsRun::jobsAfter() const
{
    QList<ShopJob> out = m_jobs;
    for (qsizetype i = 0; i < out.size(); ++i)
        if (const ShopEnd& e = m_ends.at(i); e.ended)
            out[i] = {e.session, e.cookies, out.at(i).skipReason};
    return out;
}

bool ShopsRun::startWith(const std::function<ShopWork(int index)>& workFor)
{
    if (m_started)
        return false;
    m_started = true;
    m_startedAt = toolkit::currentDateTime();
    qCInfo(lcShops) << m_kind << "of" << m_jobs.size() << "shops," << m_atOnce << "at once";
    if (m_jobs.isEmpty()) {
        QMetaObject::invokeMethod(this, &ShopsRun::finish, Qt::QueuedConnection);
        return true;
    }
    m_pool->setMaxThreadCount(m_atOnce);
    QSet<QString> nicks;
    for (qsizetype i = 0; i < m_jobs.size(); ++i) {
        const int index = int(i);
        const ShopJob& job = m_jobs.at(i);
        const bool sameShopEarlier = nicks.contains(job.session.nick);
        nicks.insert(job.session.nick);
        Row row = m_rows.at(i);
        // The rows go to the UI thread as copies; a shop's end waits for nothing there.
        m_pool->start([this, index, job, sameShopEarlier, row, work = workFor(index),
                       locks = m_access == Access::Writes ? m_dataFolder : QString()]() mutable {
            ShopEnd shopEnd;
            shopEnd.ended = true;
            if (m_cancel.load()) {
                shopEnd.session = job.session;
                shopEnd.session.jar = nullptr;
                shopEnd.cookies = job.cookies;
                QMetaObject::invokeMethod(
                    this, [this, index, row, shopEnd] { end(index, row, shopEnd, {}); },
                    Qt::QueuedConnection);
                return;
            }
            // Made here: a jar answers only on the thread it was made on, so this shop's
            // requests carry this shop's cookies and no other's.
            CookieJar jar;
            for (const QNetworkCookie& cookie : std::as_const(job.cookies))
                jar.insertCookie(cookie);
            ShopSession shop = job.session;
            shop.jar = &jar;
            const auto changed = [this, index, &row] {
                QMetaObject::invokeMethod(
                    this, [this, index, row] { post(index, row); }, Qt::QueuedConnection);
            };
            row.outcome = Outcome::Running;
            row.started = toolkit::currentDateTime();
            changed();
            ShopTurn turn{index, shop, m_cancel, row, changed, sameShopEarlier};
            AtEnd atEnd;
            // Another run writing to the shop (another process, or the main window) keeps it; a
            // second row of the same shop is the work's to skip, with its own reason.
            QString skipReason = job.skipReason;
            std::optional<backup::ShopLock> lock;
            if (skipReason.isEmpty() && !locks.isEmpty() && !sameShopEarlier) {
                lock.emplace(job.session.nick, locks);
                if (!lock->tryLock())
                    skipReason = backup::kShopBusyText.toString();
            }
            if (skipReason.isEmpty()) {
                atEnd = work(turn);
            } else {
                row.outcome = Outcome::Skipped;
                row.reason = skipReason;
            }
            // Free before the end is heard, so that a run started then finds the shop free.
            lock.reset();
            row.ended = toolkit::currentDateTime();
            if (row.outcome == Outcome::Running) // cannot stay so; taken as stopped rather than lost
                row.outcome = Outcome::Failed;
            qCInfo(lcShops).noquote()
                << m_kind << "shop" << index + 1 << outcomeText(row.outcome) << row.step << row.reason;
            shopEnd.session = shop;
            shopEnd.session.jar = nullptr;
            shopEnd.cookies = jar.everyCookie();
            QMetaObject::invokeMethod(
                this, [this, index, row, shopEnd, atEnd] { end(index, row, shopEnd, atEnd); },
                Qt::QueuedConnection);
        });
    }
    return true;
}

void ShopsRun::stop()
{
    if (isRunning()) {
        qCInfo(lcShops) << m_kind << "stopped";
        m_cancel = true;
    }
}

void ShopsRun::post(int index, const Row& row)
{
    // A late change of a shop already ended is not news.
    if (m_ends.at(index).ended)
        return;
    m_rows[index] = row;
    emit rowChanged(index, row);
}

void ShopsRun::end(int index, const Row& row, const ShopEnd& shopEnd, const AtEnd& atEnd)
{
    m_rows[index] = row;
    m_ends[index] = shopEnd;
    if (atEnd)
        atEnd();
    emit rowChanged(index, row);
    if (++m_ended == m_jobs.size())
        finish();
}

void ShopsRun::finish()
{
    m_finished = true;
    if (m_report == Report::Saved)
        m_reportPath = saveReport(m_rows, m_startedAt, m_reportsFolder);
    qCInfo(lcShops) << m_kind << "finished";
    emit finished();
}

} // namespace shops
