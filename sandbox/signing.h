#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

namespace sandbox {

// The open API's signature: upper-case hex MD5 of secret + every parameter but "sign"
// as name followed by value, in ascending order of the names, + secret; the UTF-8 bytes
// of that text are digested.
QString openApiSignature(QList<std::pair<QString, QString>> params, const QString& secret);

QByteArray sha256Hex(const QByteArray& bytes);

// An Ed25519 key pair made for one sandbox run; the update feed's signatures use it.
class SigningKey
{
public:
    static SigningKey generate();
    QByteArray publicKeyRaw() const { return m_public; } // 32 bytes
    QByteArray sign(const QByteArray& message) const;    // 64 bytes; empty on failure
    bool isValid() const { return m_private.size() == 32; }

private:
    QByteArray m_private;
    QByteArray m_public;
};

// What the program verifies: "TOLV\n" + version + "\n" + hex SHA-256 of the file + "\n".
QByteArray updateSignedText(const QString& version, const QByteArray& file);

// What the program verifies for a release that lists its files: "TOLV files\n" + version +
// "\n", then "<hex SHA-256> <size> <name>\n" for each file in order.
QByteArray releaseListSignedText(const QString& version, const QList<std::pair<QString, QByteArray>>& files);

} // namespace sandbox
