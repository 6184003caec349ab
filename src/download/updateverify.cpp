/*
 * Decides whether update bytes may be installed. Key and signature text is decoded as strict
 * base64, and the single-build and file-list messages are built for signing. Verification is
 * Ed25519 through OpenSSL. checkDownload checks status, executable magic, key and signature in
 * that order and returns the first problem. checkSignature reuses the form checks of
 * checkKeyAndSignatureForm before it verifies.
 */
#include "download/updateverify.h"

#include <QCryptographicHash>
#include <memory>
#include <openssl/evp.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Strict base64: a value with any stray character is rejected rather than half-read.
std::optional<QByteArray> fromBase64Strict(const QString& text)
{
    const QString trimmed = text.trimmed();
    for (QChar c : trimmed) {
        // Non-ASCII is refused here, because toLatin1 would otherwise turn it into other bytes
        // before decoding.
        if (c.unicode() > 0x7F)
            return std::nullopt;
    }
    // Surrounding whitespace has already been trimmed. With AbortOnBase64DecodingErrors, any
    // decoding error makes the result false instead of yielding partial bytes.
    auto result = QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

const unsigned char* bytesOf(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

QByteArray executableSignature()
{
#ifdef Q_OS_WIN
    return QByteArrayLiteral("MZ");
#else
    return QByteArrayLiteral("\x7F"
                             "ELF");
#endif
}

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray updateSignedMessage(const QString& version, const QByteArray& bytes)
{
    return (u"TOLV\n"_s + version + u'\n' + sha256Hex(bytes) + u'\n').toUtf8();
}

bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    // The sizes are checked before the fixed 32 and 64 are handed to OpenSSL, so it never reads
    // past either buffer.
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytesOf(publicKey), 32), EVP_PKEY_free);
    if (!key)
        return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 takes no digest and must be verified in one call to EVP_DigestVerify.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), bytesOf(signature), 64, bytesOf(message),
                            static_cast<size_t>(message.size())) == 1;
}

UpdateProblem checkDownload(const QString& statusText, const QByteArray& bytes, const QString& version,
                            const QString& signatureBase64, const QString& publicKeyBase64)
{
    if (statusText.isEmpty())
        return UpdateProblem::NoStatus;
    const QByteArray magic = executableSignature();
    // On Linux the magic is four bytes, so a three-byte download is TooShort rather than
    // NotExecutable.
    if (bytes.size() < 2 || bytes.size() < magic.size())
        return UpdateProblem::TooShort;
    if (!bytes.startsWith(magic))
        return UpdateProblem::NotExecutable;
    if (publicKeyBase64.trimmed().isEmpty())
        return UpdateProblem::NoKey;
    const auto key = fromBase64Strict(publicKeyBase64);
    if (!key || key->size() != 32)
        return UpdateProblem::BadKey;
    const auto signature = fromBase64Strict(signatureBase64);
    // A signature of the wrong length decodes but fails inside verifyEd25519, ending as
    // BadSignature.
    if (!signature || !verifyEd25519(*key, updateSignedMessage(version, bytes), *signature))
        return UpdateProblem::BadSignature;
    return UpdateProblem::None;
}

QByteArray releaseListSignedMessage(const QString& version, const QList<ReleaseFile>& files)
{
    QString text = "TOLV files\n"_L1 + version + u'\n';
    for (const ReleaseFile& file : files)
        text += file.sha256 + u' ' + QString::number(file.size) + u' ' + file.name + u'\n';
    return text.toUtf8();
}

UpdateProblem checkKeyAndSignatureForm(const QString& signatureBase64, const QString& publicKeyBase64)
{
    if (publicKeyBase64.trimmed().isEmpty())
        return UpdateProblem::NoKey;
    const auto key = fromBase64Strict(publicKeyBase64);
    if (!key || key->size() != 32)
        return UpdateProblem::BadKey;
    if (signatureBase64.trimmed().isEmpty())
        return UpdateProblem::NoSignature;
    const auto signature = fromBase64Strict(signatureBase64);
    if (!signature || signature->size() != 64)
        return UpdateProblem::BadSignature;
    return UpdateProblem::None;
}

UpdateProblem checkSignature(const QByteArray& message, const QString& signatureBase64,
                             const QString& publicKeyBase64)
{
    if (const UpdateProblem form = checkKeyAndSignatureForm(signatureBase64, publicKeyBase64);
        form != UpdateProblem::None)
        return form == UpdateProblem::NoSignature ? UpdateProblem::BadSignature : form;
    // The form check already decoded both values successfully, so these dereferences below cannot
    // be empty.
    const auto key = fromBase64Strict(publicKeyBase64);
    const auto signature = fromBase64Strict(signatureBase64);
    return verifyEd25519(*key, message, *signature) ? UpdateProblem::None : UpdateProblem::BadSignature;
}
