#pragma once

#include "backup/backupfile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The backups of each shop, one file each, in the user's own data folder beside the browser
// profile (<data>/Ordalo/backups/<nick, encoded>/), readable by the owner only. A file is written
// whole under a new name or not at all, and never overwritten. Each shop keeps its newest
// kKeep backups and, for good, the first one ever taken.
namespace backup {

class Store
{
public:
    static constexpr int kKeep = 50;
    // A real backup (a layout, a handful of modules' HTML, a category list) is well under
    // 1 MiB; a larger file is not ours, and listing reads no more of it than this.
    static constexpr qint64 kMaxFileBytes = 64LL << 20;

    explicit Store(QString folder = defaultFolder());
    static QString defaultFolder();
    QString folder() const { return m_folder; }
    QString shopFolder(const QString& nick) const;
    // The shop folder's name: distinct for every nick, letter case included, and always a
    // folder of its own under the backups folder.
    static QString folderName(const QString& nick);

    struct Entry
    {
        QString path;
        std::optional<Backup> backup; // nothing: unreadable, never restored
        QString problem;              // why it is unreadable
        // The run the backup was taken for ended without publishing (its marker is there).
        bool unfinished = false;
    };
    // Newest first. A file over kMaxFileBytes is listed unreadable without being read whole.
    QList<Entry> list(const QString& nick) const;
    // The backup in the file at `path`, held to the same checks as a listed one; nothing, with
    // the reason the list would give, when it does not read.
    static std::optional<Backup> read(const QString& path, QString* problem = nullptr);

    // When the shop's newest backup was taken, from its file's name alone (a list of many
    // shops reads no backup); invalid: none.
    QDateTime newestTakenAt(const QString& nick) const;

    // The new file's path; empty, with the reason, when it could not be written.
    QString write(const Backup& backup, QString* error = nullptr) const;
    // Notes beside the backup at `path` that the run it was taken for did not publish. The
    // backup itself is never touched: the note is a file of its own, written once, and pruned
    // with its backup. False when it could not be written.
    bool markUnfinished(const QString& path) const;
    static QString unfinishedMarkerOf(const QString& path);

private:
    void prune(const QString& shopFolder) const;

    QString m_folder;
};

} // namespace backup
