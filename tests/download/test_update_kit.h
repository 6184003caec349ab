#pragma once

// Helpers for the self-update tests: Ed25519 key pairs made with OpenSSL, builds that look
// like executables of this platform, a program folder, and file operations that fail on cue.

#include "download/update.h"
#include "download/updateswap.h"
#include "download/updateverify.h"
#include "support/files.h"
#include "support/lockfiles.h"
#include "support/overrides.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <openssl/evp.h>

class TestKey
{
public:
    TestKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free)
    {
        size_t size = 32;
        m_public.resize(32);
        if (!m_key ||
            EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(m_public.data()),
                                        &size) != 1 ||
            size != 32)
            m_public.clear();
    }

    bool isValid() const { return m_public.size() == 32; }
    QString publicBase64() const { return QString::fromLatin1(m_public.toBase64()); }

    QByteArray sign(const QByteArray& message) const
    {
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        QByteArray signature(64, '\0');
        size_t size = 64;
        if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
            EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                           reinterpret_cast<const unsigned char*>(message.constData()),
                           static_cast<size_t>(message.size())) != 1)
            return {};
        return signature;
    }

    // The feed's signature element for a build offered as `version`.
    QString releaseSignature(const QString& version, const QByteArray& build) const
    {
        return QString::fromLatin1(sign(updateSignedMessage(version, build)).toBase64());
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
    QByteArray m_public;
};

// Starts with this platform's executable signature; `tag` makes builds differ.
inline QByteArray fakeBuild(char tag, int size = 4096)
{
    QByteArray bytes = executableSignature();
    for (int i = bytes.size(); i < size; ++i)
        bytes.append(static_cast<char>((i * 31 + tag) & 0xFF));
    return bytes;
}

// A temporary program folder holding a running build and the backup of an earlier update.
struct ProgramFolder
{
    QTemporaryDir dir;
    QString program;
    QString backup;
    QByteArray oldBuild = fakeBuild('o', 3000);
    QByteArray olderBuild = fakeBuild('p', 2000);

    ProgramFolder()
    {
#ifdef Q_OS_WIN
        program = dir.filePath(QStringLiteral("Ordalo.exe"));
#else
        program = dir.filePath(QStringLiteral("ordalo"));
#endif
        backup = backupPathFor(program);
        writeFile(program, oldBuild);
        QFile::setPermissions(program, kProgramPermissions);
        writeFile(backup, olderBuild);
    }
};

// Real file operations, except that call number `failAt` (counting from 0) fails.
class FailingFileOps : public UpdateFileOps
{
public:
    int failAt = -1;
    int calls = 0;

    bool exists(const QString& path) override { return !failNow() && UpdateFileOps::exists(path); }
    std::optional<QFileDevice::Permissions> permissions(const QString& path) override
    {
        return failNow() ? std::nullopt : UpdateFileOps::permissions(path);
    }
    std::optional<QByteArray> readAll(const QString& path) override
    {
        return failNow() ? std::nullopt : UpdateFileOps::readAll(path);
    }
    bool remove(const QString& path) override { return !failNow() && UpdateFileOps::remove(path); }
    bool writeDurably(const QString& path, const QByteArray& bytes, QFileDevice::Permissions p) override
    {
        return !failNow() && UpdateFileOps::writeDurably(path, bytes, p);
    }
    bool keepAs(const QString& path, const QString& otherPath) override
    {
        return !failNow() && UpdateFileOps::keepAs(path, otherPath);
    }
    bool renameOver(const QString& from, const QString& to) override
    {
        return !failNow() && UpdateFileOps::renameOver(from, to);
    }

private:
    bool failNow() { return calls++ == failAt; }
};

// Real file operations that run `meanwhile` (another copy's swap) just before call number
// `at`, counting from 0. The other copy does not wait for the lock.
class InterleavingFileOps : public UpdateFileOps
{
public:
    int at = -1;
    int calls = 0;
    std::function<void()> meanwhile;

    bool exists(const QString& path) override { return step(), UpdateFileOps::exists(path); }
    std::optional<QFileDevice::Permissions> permissions(const QString& path) override
    {
        return step(), UpdateFileOps::permissions(path);
    }
    std::optional<QByteArray> readAll(const QString& path) override
    {
        return step(), UpdateFileOps::readAll(path);
    }
    bool remove(const QString& path) override { return step(), UpdateFileOps::remove(path); }
    bool writeDurably(const QString& path, const QByteArray& bytes, QFileDevice::Permissions p) override
    {
        return step(), UpdateFileOps::writeDurably(path, bytes, p);
    }
    bool keepAs(const QString& path, const QString& otherPath) override
    {
        return step(), UpdateFileOps::keepAs(path, otherPath);
    }
    bool renameOver(const QString& from, const QString& to) override
    {
        return step(), UpdateFileOps::renameOver(from, to);
    }

private:
    void step()
    {
        if (calls++ == at && meanwhile)
            meanwhile();
    }
};

// File operations of a copy that gives up at once when another copy is swapping.
class ImpatientFileOps : public UpdateFileOps
{
public:
    std::chrono::milliseconds swapLockWait() const override { return std::chrono::milliseconds(0); }
};

// A program folder holding a release of several files: the program, a module beside it that
// the next release replaces too, and the backups of an earlier update. The next release also
// brings a file the folder does not hold yet.
struct ReleaseFolder
{
    QTemporaryDir dir;
    QString folder = dir.path();
    // Old and new contents by file name; an empty old content: the file is new in the release.
    QList<std::pair<QString, QByteArray>> oldFiles;
    QList<std::pair<QString, QByteArray>> newFiles;
    QString program;

    static QString programName()
    {
#ifdef Q_OS_WIN
        return QStringLiteral("Ordalo.exe");
#else
        return QStringLiteral("ordalo");
#endif
    }
    static QString moduleName()
    {
#ifdef Q_OS_WIN
        return QStringLiteral("ordalo-login.dll");
#else
        return QStringLiteral("libordalo-login.so");
#endif
    }

    ReleaseFolder()
    {
        program = folder + u'/' + programName();
        oldFiles = {{programName(), fakeBuild('o', 3000)}, {moduleName(), fakeBuild('m', 2500)}};
        newFiles = {{programName(), fakeBuild('n', 5000)},
                    {moduleName(), fakeBuild('M', 4000)},
                    {QStringLiteral("ordalo-data.pak"), QByteArray(1000, 'd')}};
        for (const auto& [name, bytes] : oldFiles) {
            writeFile(path(name), bytes);
            QFile::setPermissions(path(name), kProgramPermissions);
            writeFile(backupPathFor(path(name)), "older " + bytes.left(10));
        }
    }

    QString path(const QString& name) const
    {
        return folder + u'/' + name;
    }

    QList<QByteArray> newBytes() const
    {
        QList<QByteArray> bytes;
        for (const auto& file : newFiles)
            bytes.append(file.second);
        return bytes;
    }

    QList<NewFile> newFilesInPlace() const
    {
        QList<NewFile> files;
        for (const auto& [name, bytes] : newFiles)
            files.append({path(name), bytes});
        return files;
    }

    // The feed's entry for the new release, its list signed by the key.
    UpdateEntry entry(const TestKey& key, const QString& version = QStringLiteral("101")) const
    {
        UpdateEntry e{QStringLiteral("TOLV"), version, QString(), QString(), {}};
        for (const auto& [name, bytes] : newFiles)
            e.files.append({name, bytes.size(), sha256Hex(bytes), QStringLiteral("http://x/") + name});
        e.signature = QString::fromLatin1(key.sign(releaseListSignedMessage(version, e.files)).toBase64());
        return e;
    }

    // Which release the folder holds as a whole: 'o' (old), 'n' (new), or '?' for a mixture.
    // The new release leaves each replaced file's old content as its backup.
    char holds() const
    {
        bool allOld = true;
        bool allNew = true;
        for (qsizetype i = 0; i < newFiles.size(); ++i) {
            const QString p = path(newFiles[i].first);
            const QByteArray now = QFile::exists(p) ? readFile(p) : QByteArray();
            const QByteArray old = i < oldFiles.size() ? oldFiles[i].second : QByteArray();
            allOld = allOld && now == old;
            allNew = allNew && now == newFiles[i].second;
            if (allNew && !old.isEmpty())
                allNew = readFile(backupPathFor(p)) == old;
        }
        return allNew ? 'n' : allOld ? 'o' : '?';
    }

    // No new file is left beside the release's places.
    bool noNewFilesLeft() const
    {
        for (const auto& file : newFiles) {
            if (QFile::exists(newBuildPathFor(path(file.first))))
                return false;
        }
        return true;
    }
};
