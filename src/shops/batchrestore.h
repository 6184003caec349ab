#pragma once

#include "backup/store.h"
#include "decoration/sequence.h"
#include "shops/shopsrun.h"

#include <QList>
#include <QString>
#include <optional>

// "还原本次装修": every shop of a finished run over several shops put back as the backup that run
// took of it, side by side, as one run with a report of its own. Each shop goes as one restore
// goes ("还原"): the shop as it is now backed up first, the backup checked to be the shop's,
// then its writes and publication. Nothing is asked: a shop that cannot be backed up first is
// skipped, and what has no module in the shop now is left out and named in its row.
namespace shops {

// Why a shop of the run is not restored.
inline constexpr auto kNoRunBackupText = QStringView(u"本次装修没有备份此店铺,无法还原");
inline constexpr auto kNotDecoratedText = QStringView(u"本次装修没有改动此店铺,无需还原");
// %1: why the file does not read.
inline constexpr auto kBackupUnreadableText = QStringView(u"备份文件无法读取：%1");

class BatchRestore : public ShopsRun
{
    Q_OBJECT
public:
    // The i-th job is restored from the backup of the i-th row of the run (Row::backupFile).
    // The jobs are best the run's own as it left them (ShopsRun::jobsAfter): a switch changed
    // the sid, and the draft note says what a restore changes.
    BatchRestore(QList<ShopJob> jobs, QList<Row> runRows, backup::Store store, QObject* parent = nullptr);

    using ShopsRun::setReportsFolder;
    // The parts put back in every shop; unless set, those the run wrote (all of them after a
    // move to the new template system). Before start().
    void setParts(const decoration::Parts& parts) { m_parts = parts; }

    // False, with nothing started, when it has started before or the rows and the jobs do not
    // pair up.
    bool start();

private:
    QList<Row> m_runRows;
    backup::Store m_store;
    std::optional<decoration::Parts> m_parts;
};

} // namespace shops
