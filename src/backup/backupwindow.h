#pragma once

#include "backup/reader.h"
#include "backup/restoreflow.h"
#include "backup/store.h"

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>

namespace Ui {
class BackupWindow;
}

// "装修备份": the logged-in shop's backups, newest first, and "还原" for the one selected.
// The restore runs with the main window's inputs held, as a decoration does.
class BackupWindow : public QDialog
{
    Q_OBJECT
public:
    // Runs a restore the way the decorator runs a decoration; false when a run is under way.
    using RunHeld =
        std::function<bool(const std::function<decoration::DraftEnd(const std::atomic_bool* cancel)>&)>;

    BackupWindow(const backup::Store& store, const ShopSession& shop, RunHeld runHeld,
                 QWidget* parent = nullptr);
    ~BackupWindow() override;

    Ui::BackupWindow& ui() const { return *m_ui; }
    const QList<backup::Store::Entry>& entries() const { return m_entries; }
    // The list read again; the backup at `keepPath` stays selected when it is still listed,
    // else the newest.
    void reload(const QString& keepPath = QString());
    // What a backup is, as its row says: taken before a decoration or a restore, of only some
    // parts, before a run that did not finish, the oldest.
    static QString kindText(const backup::Backup& backup, bool oldest, bool unfinished = false);
    void RestoreClick();
    // "查看": the selected backup beside the shop as it is now; "还原所选" restores the parts ticked.
    void ViewClick();
    bool isRestoring() const { return m_restoring; }
    std::optional<backup::RestoreEnd> lastEnd() const { return m_lastEnd; }

    // What a row says about its backup.
    static QString noticeFor(const backup::Store::Entry& entry);

protected:
    void reject() override;

private:
    void showSelected();
    void widenForColumns();
    void restore(const decoration::Parts& parts);

    std::unique_ptr<Ui::BackupWindow> m_ui;
    const backup::Store& m_store;
    const ShopSession& m_shop;
    RunHeld m_runHeld;
    QList<backup::Store::Entry> m_entries;
    bool m_restoring = false;
    std::optional<backup::RestoreEnd> m_lastEnd;
};
