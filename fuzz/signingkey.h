#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <openssl/evp.h>

#include "download/updateverify.h"

// A fixed Ed25519 key pair for the signature target and its seeds: one build and version
// signed by it, so the fuzzer starts from an accepted input and mutates away from it.
// Test material only; the program never sees this key.
namespace fuzz {

inline constexpr char kSignedVersion[] = "101";

inline QByteArray signedFile()
{
    return executableSignature() + QByteArray("fuzz seed build\n\0\1\2", 19);
}

inline EVP_PKEY* fixedKey()
{
    static const unsigned char seed[32] = {0x4f, 0x72, 0x64, 0x61, 0x6c, 0x6f, 0x20, 0x66, 0x75, 0x7a, 0x7a,
                                           0x20, 0x6b, 0x65, 0x79, 0x20, 0x6f, 0x6e, 0x6c, 0x79, 0x20, 0x66,
                                           0x6f, 0x72, 0x20, 0x74, 0x65, 0x73, 0x74, 0x73, 0x21, 0x21};
    static EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
    return key;
}

inline QString fixedPublicKeyBase64()
{
    static const QString text = [] {
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(fixedKey(), raw, &length);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(raw), 32).toBase64());
    }();
    return text;
}

inline QByteArray signWithFixedKey(const QByteArray& message)
{
    unsigned char sig[64];
    size_t length = sizeof sig;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, fixedKey());
    EVP_DigestSign(ctx.get(), sig, &length, reinterpret_cast<const unsigned char*>(message.constData()),
                   static_cast<size_t>(message.size()));
    return QByteArray(reinterpret_cast<const char*>(sig), 64);
}

} // namespace fuzz
