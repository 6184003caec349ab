#include "download/updateswap.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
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

UpdateProblem swapInProgram(const QString& programPath, const QByteArray& bytes, UpdateFileOps& ops)
{
    const QString newPath = newBuildPathFor(programPath);
    const QString backupPath = backupPathFor(programPath);
    const QString hash = sha256Hex(bytes);
    const auto holdsNewBuild = [&](const QString& path) {
        const auto written = ops.readAll(path);
        return written && sha256Hex(*written) == hash;
    };
    const auto failWith = [&](UpdateProblem problem) {
        if (ops.exists(newPath))
            ops.remove(newPath);
        return problem;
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

    const auto permissions = ops.permissions(programPath);
    if (!permissions)
        return UpdateProblem::ProgramUnknown;

    // Another copy has put this very build in place: swapping again would make the backup a
    // second name for the new build and lose the way back.
    if (holdsNewBuild(programPath))
        return UpdateProblem::None;

    // A leftover from an interrupted update is never trusted.
    if (ops.exists(newPath) && !ops.remove(newPath))
        return failWith(UpdateProblem::WriteNewFile);
    if (!ops.writeDurably(newPath, bytes, *permissions))
        return failWith(UpdateProblem::WriteNewFile);
    if (!holdsNewBuild(newPath) || ops.permissions(newPath) != permissions)
        return failWith(UpdateProblem::VerifyNewFile);

    if (ops.exists(backupPath) && !ops.remove(backupPath))
        return failWith(UpdateProblem::RemoveOldBackup);

#ifdef Q_OS_WIN
    // A running executable cannot be replaced or deleted on Windows, only renamed.
    if (!ops.renameOver(programPath, backupPath))
        return failWith(UpdateProblem::KeepBackup);
    if (!ops.renameOver(newPath, programPath)) {
        ops.renameOver(backupPath, programPath);
        return failWith(UpdateProblem::ReplaceProgram);
    }
#else
    // The program's path keeps a runnable build throughout: the backup is a second name for
    // the running file, and the rename puts the new file in its place in one step.
    if (!ops.keepAs(programPath, backupPath))
        return failWith(UpdateProblem::KeepBackup);
    if (!ops.renameOver(newPath, programPath))
        return failWith(UpdateProblem::ReplaceProgram);
#endif

    if (!holdsNewBuild(programPath)) {
        ops.renameOver(backupPath, programPath);
        return failWith(UpdateProblem::VerifyProgram);
    }
    return UpdateProblem::None;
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
