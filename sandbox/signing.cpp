/*
 * Computes the sandbox's signatures: the open API's MD5 signature over sorted parameters, hex
 * SHA-256 digests, and Ed25519 signatures for the texts that updateSignedText and
 * releaseListSignedText build for the update feed. A SigningKey holds the raw 32-byte private and
 * public halves, and sign() rebuilds an OpenSSL key from the private half on every call.
 */
#include "sandbox/signing.h"

#include <QCryptographicHash>

#include <algorithm>
#include <openssl/evp.h>

using namespace Qt::StringLiterals;

namespace sandbox {

QString openApiSignature(QList<std::pair<QString, QString>> params, const QString& secret)
{
    // Stable and by name only, so repeated names keep their given order; with secret s and params
    // b=2, a=1 the text is "sa1b2s".
    std::stable_sort(params.begin(), params.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QString text = secret;
    for (const auto& [name, value] : params) {
        // Leaving out sign lets a receiver recompute the value over the parameters exactly as it
        // received them.
        if (name == "sign"_L1)
            continue;
        text += name + value;
    }
    text += secret;
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

SigningKey SigningKey::generate()
{
    SigningKey key;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* pkey = nullptr;
    // On any failure the key stays empty and isValid() reports false.
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &pkey) == 1) {
        size_t privLen = 32, pubLen = 32;
        QByteArray priv(32, '\0'), pub(32, '\0');
        if (EVP_PKEY_get_raw_private_key(pkey, reinterpret_cast<unsigned char*>(priv.data()), &privLen) ==
                1 &&
            EVP_PKEY_get_raw_public_key(pkey, reinterpret_cast<unsigned char*>(pub.data()), &pubLen) == 1 &&
            privLen == 32 && pubLen == 32) {
            key.m_private = priv;
            key.m_public = pub;
        }
    }
    // Both free functions accept null, so this cleanup runs whichever step failed.
    EVP_PKEY_free(pkey);
    EVP_PKEY_CTX_free(ctx);
    return key;
}

QByteArray SigningKey::sign(const QByteArray& message) const
{
    if (!isValid())
        return {};
    // Ed25519 takes no separate digest, hence the null digest and the one-shot EVP_DigestSign call
    // over the whole message.
    EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(m_private.constData()), 32);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    QByteArray signature(64, '\0');
    size_t length = 64;
    const bool ok = pkey && md && EVP_DigestSignInit(md, nullptr, nullptr, nullptr, pkey) == 1 &&
                    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(signature.data()), &length,
                                   reinterpret_cast<const unsigned char*>(message.constData()),
                                   static_cast<size_t>(message.size())) == 1 &&
                    length == 64;
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(pkey);
    return ok ? signature : QByteArray();
}

QByteArray updateSignedText(const QString& version, const QByteArray& file)
{
    return "TOLV\n" + version.toUtf8() + '\n' + sha256Hex(file) + '\n';
}

QByteArray releaseListSignedText(const QString& version, const QList<std::pair<QString, QByteArray>>& files)
{
    QByteArray text = "TOLV files\n" + version.toUtf8() + '\n';
    for (const auto& [name, bytes] : files)
        text += sha256Hex(bytes) + ' ' + QByteArray::number(bytes.size()) + ' ' + name.toUtf8() + '\n';
    return text;
}

} // namespace sandbox
