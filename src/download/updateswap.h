#pragma once

#include "download/updatefeed.h"
#include "download/updateverify.h"

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

// The file operations of the swap, one virtual call each, so that tests can fail any of them.
class UpdateFileOps
{
public:
    virtual ~UpdateFileOps() = default;

    virtual bool exists(const QString& path);
    virtual std::optional<QFileDevice::Permissions> permissions(const QString& path);
    virtual std::optional<QByteArray> readAll(const QString& path);
    virtual bool remove(const QString& path);
    // Writes through a temporary file, flushes it to disk, then gives it the permissions.
    virtual bool writeDurably(const QString& path, const QByteArray& bytes,
                              QFileDevice::Permissions permissions);
    // A second name for the file (a hard link), or a full copy where links are not possible.
    virtual bool keepAs(const QString& path, const QString& otherPath);
    // Renames, replacing whatever `to` names, in one step where the platform allows.
    virtual bool renameOver(const QString& from, const QString& to);
    // How long a swap waits for another copy of the program to finish its own.
    virtual std::chrono::milliseconds swapLockWait() const { return std::chrono::seconds(30); }
};

UpdateFileOps& realUpdateFileOps();

// "ordalo" -> "ordalo.bak", "Ordalo.exe" -> "Ordalo.bak", in the program's folder.
QString backupPathFor(const QString& programPath);
// Where the new build is written before it is swapped in: "ordalo.new", "Ordalo.new.exe".
QString newBuildPathFor(const QString& programPath);

// The lock file that keeps two copies of the program from swapping at once: "ordalo.update.lock".
QString swapLockPathFor(const QString& programPath);

// Puts the verified bytes in the program's place and keeps the running build as the backup.
// The whole swap holds the lock file, so the swaps of two copies of the program in one folder
// never interleave; when the program already holds these bytes (another copy has just
// installed them) it leaves the program and the backup, which holds the old build, alone.
// The program's path holds the old or the new build at every step (on Windows, where the
// running file must be renamed aside first, there is one moment without it, and a failure
// there renames it back). Any failure undoes what it can and says where it failed.
UpdateProblem swapInProgram(const QString& programPath, const QByteArray& bytes,
                            UpdateFileOps& ops = realUpdateFileOps());

// One file of a release as it is to lie in the program folder.
struct NewFile
{
    QString path;
    QByteArray bytes;
};

// Puts every file of a release in its place as one, as swapInProgram() does for one file: all
// are written beside their places and checked before any is replaced, each file replaced
// keeps its old one as its backup ("<name>.bak"), and a failure at any step puts back every
// file already replaced (and removes those the release added), so the folder holds the
// whole old release or the whole new one. The program's path must be among the files.
UpdateProblem swapInFiles(const QString& programPath, const QList<NewFile>& files,
                          UpdateFileOps& ops = realUpdateFileOps());

// All of an install, without a window: the download, its release signature for this entry
// under the public key, then the swap into the program's place.
UpdateProblem installDownloadedBuild(const QString& statusText, const QByteArray& bytes,
                                     const UpdateEntry& entry, const QString& publicKeyBase64,
                                     const QString& programPath, UpdateFileOps& ops = realUpdateFileOps());

// Whether a release's list of files can be installed beside this program: plain file names
// that lie in the program folder (no folders, no leading dot) and keep apart from one another
// with their backups and new files, sizes, SHA-256 values as lower-case hex, an address each,
// and the program's own file among them. BadFileList or None.
UpdateProblem checkReleaseList(const UpdateEntry& entry, const QString& programPath);

// What is decided before anything is downloaded. Every offer needs a key and a signature of
// the right form; a release that lists its files needs a list that checkReleaseList() accepts
// and a signature over it that verifies. None when the download is worth starting.
UpdateProblem checkOffer(const UpdateEntry& entry, const QString& publicKeyBase64,
                         const QString& programPath);

// One downloaded file of a list: a completed read (status text) of the size and hash its line names.
UpdateProblem checkReleaseFile(const ReleaseFile& file, const QString& statusText, const QByteArray& bytes);

// All of an install of a release that lists its files: the offer again, every download (in the
// list's order) against its line, the program's file an executable of this platform, then the
// swap of them all.
UpdateProblem installDownloadedRelease(const UpdateEntry& entry, const QList<QByteArray>& downloads,
                                       const QString& publicKeyBase64, const QString& programPath,
                                       UpdateFileOps& ops = realUpdateFileOps());
