#pragma once

#include "download/updatefeed.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Why an update was not installed. Every value but None takes the failure path.
enum class UpdateProblem
{
    None,
    NotStarted,      // the read could not be started (empty or malformed address)
    Stalled,         // the read did not end in time
    NoStatus,        // the read failed
    TooShort,        // fewer bytes than an executable's signature
    NotExecutable,   // does not start with the platform's executable signature
    NoKey,           // no public key configured
    BadKey,          // the configured key is no base64 of 32 bytes
    BadSignature,    // missing, malformed, or not made by the key over this build and version
    ProgramUnknown,  // the running program's file cannot be read
    WriteNewFile,    // the new file beside the program could not be written
    VerifyNewFile,   // the written file does not hold the verified bytes
    RemoveOldBackup, // the backup of an earlier update could not be deleted
    KeepBackup,      // the running program could not be kept as the backup
    ReplaceProgram,  // the new file could not take the program's place
    VerifyProgram,   // the program's place does not hold the verified bytes afterwards
    SwapBusy,        // another copy of the program held the swap's lock file for too long
    NoSignature,     // the feed entry carries no signature
    BadFileList,     // the entry's list of files is malformed or does not name the program
    FileMismatch,    // a downloaded file is not the size or the hash that its list names
};

// What the running platform's executables begin with: "MZ" on Windows, ELF's 7F 45 4C 46
// elsewhere.
QByteArray executableSignature();

// Lower-case hex SHA-256.
QString sha256Hex(const QByteArray& bytes);

// The bytes a release signature covers: "TOLV\n" + version + "\n" + sha256Hex(bytes) + "\n"
// in UTF-8. Binding the version stops an old signed build from being offered as a newer one.
QByteArray updateSignedMessage(const QString& version, const QByteArray& bytes);

// Ed25519 over message; false for a key that is not 32 bytes or a signature not 64 bytes.
bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

// Everything that decides whether downloaded bytes may be installed: a completed read, the
// executable signature, and the release signature from the feed (base64) made for this
// version by the key (base64 of the raw 32-byte Ed25519 public key).
UpdateProblem checkDownload(const QString& statusText, const QByteArray& bytes, const QString& version,
                            const QString& signatureBase64, const QString& publicKeyBase64);

// The bytes a release list's signature covers, in UTF-8: "TOLV files\n" + version + "\n", then
// one line per file in the entry's order: its SHA-256 (lower-case hex), a blank, its size in
// bytes, a blank, its name, "\n". The first line keeps it apart from a single build's message.
QByteArray releaseListSignedMessage(const QString& version, const QList<ReleaseFile>& files);

// What can be decided before anything is downloaded: a key and a signature of the right form
// (NoKey, BadKey, NoSignature, BadSignature).
UpdateProblem checkKeyAndSignatureForm(const QString& signatureBase64, const QString& publicKeyBase64);

// Ed25519 over the message by the key (both base64): None, NoKey, BadKey or BadSignature.
UpdateProblem checkSignature(const QByteArray& message, const QString& signatureBase64,
                             const QString& publicKeyBase64);
