#pragma once

#include "backup/store.h"
#include "catalogue/templatedetail.h"
#include "decoration/sequence.h"
#include "login/shopsession.h"
#include "shops/report.h"

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QThreadPool;

// Several shops decorated with one template in one run, side by side. Each shop goes as one
// shop goes from the main window (the checks, the template switch where due, the backup, the
// writes, publication, the use report), on a worker thread of its own with a cookie jar of its
// own, and stops at its own first failed step; the others go on.
namespace shops {

// One shop of a run: what its login captured, and its login's cookies.
struct ShopJob
{
    ShopSession session; // its jar is not used: the run gives each shop a jar of its own
    QList<QNetworkCookie> cookies;
    // Known before the run to go no further (a login that has expired): the shop is skipped
    // with this reason, and nothing is sent for it.
    QString skipReason;
};

struct BatchTemplate
{
    qint32 id = 0;
    TemplateDetail detail;
    QString name;
};

// What a shop's run left, for the caller to keep.
struct ShopEnd
{
    ShopSession session; // the new sid after a switch, the draft note; its jar null
    // The shop's jar when it ended: the cookies the site set or changed meanwhile included.
    QList<QNetworkCookie> cookies;
    bool ended = false;
};

// Texts of the report that no one-shop run shows.
inline constexpr auto kNeedsLoginText = QStringView(u"需重新登录");
inline constexpr auto kStoppedText = QStringView(u"已停止,店铺未发布");
inline constexpr auto kNoBackupText = QStringView(u"无法备份当前装修,店铺没有改动");
// %1: the parts the backup lacks.
inline constexpr auto kPartialBackupText = QStringView(u"未能备份：%1,店铺没有改动");
inline constexpr auto kSameShopTwiceText = QStringView(u"同一店铺在本次装修中已有一行");
inline constexpr auto kSwitchFailedText = QStringView(u"模板切换失败,请重试!");

// Lives on the UI thread; its signals come there.
class BatchRun : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultShopsAtOnce = 8;

    // Each shop is decorated with the first template of its edition, or else with the first
    // template, which the checks then refuse for it (a template of the other edition). A
    // theme's basic and professional templates together decorate shops of both editions.
    BatchRun(QList<ShopJob> jobs, QList<BatchTemplate> templates, backup::Store store,
             QObject* parent = nullptr);
    // Stops every shop and waits for each to end: a shop's request under way ends at once.
    ~BatchRun() override;

    // All parts unless set; before start().
    void setParts(const decoration::Parts& parts) { m_parts = parts; }
    void setShopsAtOnce(int count);
    // Where the report is saved when the run has finished (reportsFolder() unless set).
    void setReportsFolder(const QString& folder) { m_reportsFolder = folder; }

    // False, with nothing started, when it has started before, or has no template or no part
    // to write.
    bool start();
    // Every shop stops at its next step, the request under way ends, and nothing is published
    // from now on; shops whose turn has not come stay "未开始".
    void stop();
    bool isRunning() const { return m_started && !m_finished; }
    bool isFinished() const { return m_finished; }

    int shopCount() const { return int(m_rows.size()); }
    QList<Row> rows() const { return m_rows; }
    Row row(int index) const { return m_rows.value(index); }
    ShopEnd shopEnd(int index) const { return m_ends.value(index); }
    // The report saved when the run finished; empty before, or when it could not be written
    // (the log says why).
    QString reportPath() const { return m_reportPath; }

signals:
    // A shop's row as it is now; the shop has ended when its outcome is no longer Running.
    void rowChanged(int index, const shops::Row& row);
    // A published shop's use report reached the template service.
    void templateUseReported(qint32 templateId);
    // Every shop has ended and the report is saved.
    void finished();

private:
    BatchTemplate templateFor(Edition edition) const;
    void post(int index, const Row& row);
    void end(int index, const Row& row, const ShopEnd& shopEnd, qint32 reportedTemplateId);

    QList<ShopJob> m_jobs;
    QList<BatchTemplate> m_templates;
    backup::Store m_store;
    decoration::Parts m_parts;
    int m_atOnce = kDefaultShopsAtOnce;
    QList<Row> m_rows;
    QList<ShopEnd> m_ends;
    QString m_reportsFolder = reportsFolder();
    QString m_reportPath;
    QDateTime m_startedAt;
    int m_ended = 0;
    bool m_started = false;
    bool m_finished = false;
    // Read by every worker; outlives them all (the destructor waits for them).
    std::atomic_bool m_cancel{false};
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace shops
