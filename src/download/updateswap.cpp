#include "download/updateswap.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace {

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

} // namespace

bool UpdateFileOps::exists(const QString& path)
{
    std::error_code ec;
    // A dangling link still occupies the name.
    return std::filesystem::symlink_status(fsPath(path), ec).type() !=
               std::filesystem::file_type::not_found &&
           !ec;
}

std::optional<QFileDevice::Permissions> UpdateFileOps::permissions(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.permissions();
}

std::optional<QByteArray> UpdateFileOps::readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool UpdateFileOps::remove(const QString& path)
{
    std::error_code ec;
    return std::filesystem::remove(fsPath(path), ec) && !ec;
}

bool UpdateFileOps::writeDurably(const QString& path, const QByteArray& bytes,
                                 QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // commit() flushes the data to disk before the temporary file takes the name.
    if (!file.commit())
        return false;
    return QFile::setPermissions(path, permissions);
}

bool UpdateFileOps::keepAs(const QString& path, const QString& otherPath)
{
    std::error_code ec;
    std::filesystem::create_hard_link(fsPath(path), fsPath(otherPath), ec);
    if (!ec)
        return true;
    // QFile::copy writes through a temporary file: a failed copy leaves no half backup.
    return QFile::copy(path, otherPath);
}

bool UpdateFileOps::renameOver(const QString& from, const QString& to)
{
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    return !ec;
}

UpdateFileOps& realUpdateFileOps()
{
    static UpdateFileOps ops;
    return ops;
}

QString backupPathFor(const QString& programPath)
{
    const QFileInfo info(programPath);
    return info.path() + u'/' + info.completeBaseName() + ".bak"_L1;
}

QString swapLockPathFor(const QString& programPath)
{
    const QFileInfo info(programPath);
    return info.path() + u'/' + info.completeBaseName() + ".update.lock"_L1;
}

QString newBuildPathFor(const QString& programPath)
{
    // The program's own suffix stays last: Windows derives a file's executable permission from it.
    const QFileInfo info(programPath);
    const QString suffix = info.suffix();
    return info.path() + u'/' + info.completeBaseName() + ".new"_L1 +
           (suffix.isEmpty() ? QString() : u'.' + suffix);
}

UpdateProblem swapInFiles(const QString& programPath, const QList<NewFile>& files, UpdateFileOps& ops)
{
    // What each file's swap has done so far, so that a failure can undo it.
    struct Slot
    {
        const NewFile* file = nullptr;
        QString newPath;
        QString backupPath;
        QString hash;
        QFileDevice::Permissions permissions;
        bool seen = false;    // the file was there when the swap began
        bool hadOld = false;  // the release replaces a file (not only adds one)
        bool swapped = false; // the new file has taken the file's place
    };

    // Only one copy of the program swaps at a time. A lock left by a copy that died is taken
    // over (its process is gone); a live one is never declared stale by age, as a slow disk
    // may take long over a large build.
    QLockFile lock(swapLockPathFor(programPath));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(ops.swapLockWait())) {
        // Not held by another copy: the folder does not let us write beside the program.
        return lock.error() == QLockFile::LockFailedError ? UpdateProblem::SwapBusy
                                                          : UpdateProblem::WriteNewFile;
    }

    const auto programPermissions = ops.permissions(programPath);
    if (!programPermissions)
        return UpdateProblem::ProgramUnknown;

    QList<Slot> places;
    for (const NewFile& file : files) {
        Slot slot{&file, newBuildPathFor(file.path), backupPathFor(file.path), sha256Hex(file.bytes),
                  *programPermissions};
        // A file beside the program keeps its own permissions; a new one takes the program's.
        if (file.path != programPath) {
            const auto own = ops.permissions(file.path);
            slot.seen = own.has_value();
            slot.permissions = own.value_or(*programPermissions);
        }
        places.append(slot);
    }
    const auto holdsNewFile = [&](const Slot& slot, const QString& path) {
        const auto written = ops.readAll(path);
        return written && sha256Hex(*written) == slot.hash;
    };
    const auto failWith = [&](UpdateProblem problem) {
        for (const Slot& slot : places) {
            if (ops.exists(slot.newPath))
                ops.remove(slot.newPath);
        }
        return problem;
    };
    // Puts the old files back in the places of those already swapped, last first.
    const auto undoSwapped = [&] {
        for (auto slot = places.rbegin(); slot != places.rend(); ++slot) {
            if (!slot->swapped)
                continue;
            if (slot->hadOld)
                ops.renameOver(slot->backupPath, slot->file->path);
            else
                ops.remove(slot->file->path);
            slot->swapped = false;
        }
    };

    // Another copy has put this very release in place: swapping again would make the backups
    // second names for the new files and lose the way back.
    if (std::all_of(places.cbegin(), places.cend(),
                    [&](const Slot& slot) { return holdsNewFile(slot, slot.file->path); }))
        return UpdateProblem::None;

    // Every new file is written and checked before any file is replaced. A leftover from an
    // interrupted update is never trusted.
    for (const Slot& slot : places) {
        if (ops.exists(slot.newPath) && !ops.remove(slot.newPath))
            return failWith(UpdateProblem::WriteNewFile);
        if (!ops.writeDurably(slot.newPath, slot.file->bytes, slot.permissions))
            return failWith(UpdateProblem::WriteNewFile);
        if (!holdsNewFile(slot, slot.newPath) || ops.permissions(slot.newPath) != slot.permissions)
            return failWith(UpdateProblem::VerifyNewFile);
    }

    for (const Slot& slot : places) {
        if (ops.exists(slot.backupPath) && !ops.remove(slot.backupPath))
            return failWith(UpdateProblem::RemoveOldBackup);
    }

    for (Slot& slot : places) {
        const QString& path = slot.file->path;
        // Asked twice, so that one answer gone wrong never replaces a file without its backup.
        slot.hadOld = path == programPath || slot.seen || ops.exists(path);
#ifdef Q_OS_WIN
        // A running executable (or a loaded library) cannot be replaced or deleted on Windows,
        // only renamed.
        if (slot.hadOld && !ops.renameOver(path, slot.backupPath)) {
            undoSwapped();
            return failWith(UpdateProblem::KeepBackup);
        }
        if (!ops.renameOver(slot.newPath, path)) {
            if (slot.hadOld)
                ops.renameOver(slot.backupPath, path);
            undoSwapped();
            return failWith(UpdateProblem::ReplaceProgram);
        }
#else
        // Each path keeps a usable file throughout: the backup is a second name for the file in
        // place, and the rename puts the new file there in one step.
        if (slot.hadOld && !ops.keepAs(path, slot.backupPath)) {
            undoSwapped();
            return failWith(UpdateProblem::KeepBackup);
        }
        if (!ops.renameOver(slot.newPath, path)) {
            undoSwapped();
            return failWith(UpdateProblem::ReplaceProgram);
        }
#endif
        slot.swapped = true;
    }

    for (const Slot& slot : places) {
        if (!holdsNewFile(slot, slot.file->path)) {
            undoSwapped();
            return failWith(UpdateProblem::VerifyProgram);
        }
    }
    return UpdateProblem::None;
}

UpdateProblem swapInProgram(const QString& programPath, const QByteArray& bytes, UpdateFileOps& ops)
{
    return swapInFiles(programPath, {NewFile{programPath, bytes}}, ops);
}

UpdateProblem installDownloadedBuild(const QString& statusText, const QByteArray& bytes,
                                     const UpdateEntry& entry, const QString& publicKeyBase64,
                                     const QString& programPath, UpdateFileOps& ops)
{
    const UpdateProblem problem =
        checkDownload(statusText, bytes, entry.version, entry.signature, publicKeyBase64);
    if (problem != UpdateProblem::None)
        return problem;
    return swapInProgram(programPath, bytes, ops);
}

UpdateProblem checkReleaseList(const UpdateEntry& entry, const QString& programPath)
{
    static const QRegularExpression plainName(u"^[A-Za-z0-9][A-Za-z0-9._+-]{0,127}$"_s);
    static const QRegularExpression hexHash(u"^[0-9a-f]{64}$"_s);
    const QString programName = QFileInfo(programPath).fileName();
    const QString folder = QFileInfo(programPath).path() + u'/';
    bool namesProgram = false;
    // The names a release occupies: its files, their backups and new files, the swap's lock.
    // File names compare without letter case, as on Windows.
    QSet<QString> taken{swapLockPathFor(programPath).toLower()};
    for (const ReleaseFile& file : entry.files) {
        if (!plainName.match(file.name).hasMatch() || file.size < 0 ||
            !hexHash.match(file.sha256).hasMatch() || file.url.isEmpty())
            return UpdateProblem::BadFileList;
        namesProgram = namesProgram || file.name == programName;
        const QString path = folder + file.name;
        for (const QString& occupied : {path, backupPathFor(path), newBuildPathFor(path)}) {
            if (taken.contains(occupied.toLower()))
                return UpdateProblem::BadFileList;
            taken.insert(occupied.toLower());
        }
    }
    return namesProgram ? UpdateProblem::None : UpdateProblem::BadFileList;
}

UpdateProblem checkOffer(const UpdateEntry& entry, const QString& publicKeyBase64, const QString& programPath)
{
    if (const UpdateProblem form = checkKeyAndSignatureForm(entry.signature, publicKeyBase64);
        form != UpdateProblem::None || entry.files.isEmpty())
        return form;
    if (const UpdateProblem list = checkReleaseList(entry, programPath); list != UpdateProblem::None)
        return list;
    return checkSignature(releaseListSignedMessage(entry.version, entry.files), entry.signature,
                          publicKeyBase64);
}

UpdateProblem checkReleaseFile(const ReleaseFile& file, const QString& statusText, const QByteArray& bytes)
{
    if (statusText.isEmpty())
        return UpdateProblem::NoStatus;
    if (bytes.size() != file.size || sha256Hex(bytes) != file.sha256)
        return UpdateProblem::FileMismatch;
    return UpdateProblem::None;
}

UpdateProblem installDownloadedRelease(const UpdateEntry& entry, const QList<QByteArray>& downloads,
                                       const QString& publicKeyBase64, const QString& programPath,
                                       UpdateFileOps& ops)
{
    // The list is checked again, whole, as it was before the downloads began.
    if (const UpdateProblem offer = checkOffer(entry, publicKeyBase64, programPath);
        offer != UpdateProblem::None)
        return offer;
    if (entry.files.isEmpty() || downloads.size() != entry.files.size())
        return UpdateProblem::BadFileList;
    const QString folder = QFileInfo(programPath).path() + u'/';
    QList<NewFile> files;
    for (qsizetype i = 0; i < entry.files.size(); ++i) {
        const ReleaseFile& file = entry.files[i];
        if (const UpdateProblem problem = checkReleaseFile(file, u"-"_s, downloads[i]);
            problem != UpdateProblem::None)
            return problem;
        const QString path = folder + file.name;
        if (path == programPath) {
            const QByteArray magic = executableSignature();
            if (downloads[i].size() < std::max<qsizetype>(2, magic.size()))
                return UpdateProblem::TooShort;
            if (!downloads[i].startsWith(magic))
                return UpdateProblem::NotExecutable;
        }
        files.append({path, downloads[i]});
    }
    return swapInFiles(programPath, files, ops);
}
