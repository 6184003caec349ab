/*
 * Makes the TLS material the sandbox peers serve with: a fresh P-256 certificate authority, a
 * server certificate for the given addresses, and an OpenSSL server context holding that
 * certificate and its key. Depending on CertificateKind, make() can instead have an unrelated
 * authority sign the server certificate, give it another host's names, or put its validity wholly
 * in the past. Only the run's own authority is kept, as PEM; the context is freed with the
 * TlsMaterial, and keys and certificates sit in unique_ptrs that free them on every return.
 */
#include "sandbox/tls.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

using namespace Qt::StringLiterals;

namespace sandbox {

namespace {

// Validity is given in seconds relative to the current time, so this is the unit for those
// offsets.
constexpr long kDay = 24L * 60 * 60;

struct KeyFree
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree
{
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key newKey()
{
    return Key(EVP_EC_gen("P-256"));
}

bool addExtension(X509* cert, X509* issuer, int nid, const QByteArray& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Both certificates are set so the key identifier extensions can read the subject's and the
    // issuer's keys.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
    if (!ext)
        return false;
    // X509_add_ext stores its own copy, so the extension is freed here whether adding worked or
    // not.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key`, issued by `issuer` (itself when null) and signed with issuerKey.
Cert issue(EVP_PKEY* key, const QByteArray& commonName, X509* issuer, EVP_PKEY* issuerKey, bool authority,
           const QByteArray& altNames, long fromSeconds, long toSeconds)
{
    Cert cert(X509_new());
    if (!cert)
        return {};
    X509* c = cert.get();
    unsigned char serial[8];
    if (RAND_bytes(serial, sizeof(serial)) != 1)
        return {};
    serial[0] &= 0x7F; // a positive number
    BIGNUM* bn = BN_bin2bn(serial, sizeof(serial), nullptr);
    // The serial is written straight into the certificate's own serial number field.
    const bool serialSet = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c));
    BN_free(bn);
    X509_NAME* name = X509_get_subject_name(c);
    const auto* cn = reinterpret_cast<const unsigned char*>(commonName.constData());
    // Version value 2 means X.509 v3. A self-signed certificate takes its own subject as issuer
    // name, so the O and CN entries must be added before that.
    if (!serialSet || X509_set_version(c, 2) != 1 || !X509_gmtime_adj(X509_getm_notBefore(c), fromSeconds) ||
        !X509_gmtime_adj(X509_getm_notAfter(c), toSeconds) || X509_set_pubkey(c, key) != 1 ||
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Ordalo sandbox"), -1, -1,
                                   0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) != 1 ||
        X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name) != 1)
        return {};
    // The subject key identifier is added first so that, for a self-signed certificate, the
    // authority key identifier can copy it from the certificate itself.
    X509* signer = issuer ? issuer : c;
    bool ok = addExtension(c, signer, NID_subject_key_identifier, "hash") &&
              addExtension(c, signer, NID_authority_key_identifier, "keyid:always");
    // Only the server certificate gets serverAuth and the subject alternative names; authorities
    // may sign certificates and revocation lists.
    if (authority)
        ok = ok && addExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    else
        ok = ok && addExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(c, signer, NID_key_usage, "critical,digitalSignature") &&
             addExtension(c, signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(c, signer, NID_subject_alt_name, altNames);
    // X509_sign returns the signature's length, so zero or less is a failure.
    if (!ok || X509_sign(c, issuerKey, EVP_sha256()) <= 0)
        return {};
    return cert;
}

QByteArray pemOf(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    QByteArray out;
    // The memory BIO's data belongs to the BIO, so it is copied into out before BIO_free.
    if (bio && PEM_write_bio_X509(bio, cert) == 1) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        out = QByteArray(data, static_cast<qsizetype>(n));
    }
    BIO_free(bio);
    return out;
}

QByteArray altNamesFor(const QStringList& addresses)
{
    QByteArray names = "DNS:localhost";
    for (const QString& a : addresses)
        names += ",IP:" + a.toLatin1();
    return names;
}

} // namespace

std::shared_ptr<TlsMaterial> TlsMaterial::make(const QStringList& addresses, CertificateKind kind,
                                               QString* error)
{
    // error is optional; a null pointer just drops the message.
    const auto fail = [error](const QString& what) {
        if (error)
            *error = what;
        return std::shared_ptr<TlsMaterial>();
    };
    const Key caKey = newKey();
    const Key serverKey = newKey();
    if (!caKey || !serverKey)
        return fail(u"no key could be made for TLS"_s);
    // The authority is self-signed and valid from a day ago until 30 days ahead.
    const Cert ca =
        issue(caKey.get(), "Ordalo sandbox test CA", nullptr, caKey.get(), true, {}, -kDay, 30 * kDay);
    if (!ca)
        return fail(u"no certificate authority could be made for TLS"_s);

    // The authority that signs what the peers show: the run's own, or a stranger.
    Key strangerKey;
    Cert stranger;
    X509* issuer = ca.get();
    EVP_PKEY* issuerKey = caKey.get();
    // The stranger authority is never exported, so a client that trusts only the run's authority
    // rejects the chain.
    if (kind == CertificateKind::UnknownAuthority) {
        strangerKey = newKey();
        if (strangerKey)
            stranger = issue(strangerKey.get(), "Unknown authority", nullptr, strangerKey.get(), true, {},
                             -kDay, 30 * kDay);
        if (!stranger)
            return fail(u"no second authority could be made for TLS"_s);
        issuer = stranger.get();
        issuerKey = strangerKey.get();
    }
    // OtherHost names a host and address unrelated to the given addresses, so the name check
    // fails.
    const QByteArray altNames =
        kind == CertificateKind::OtherHost ? "DNS:other.example,IP:192.0.2.1"_ba : altNamesFor(addresses);
    // Expired runs from ten days ago to one day ago; every other kind from a day ago to 30 days
    // ahead.
    const long from = kind == CertificateKind::Expired ? -10 * kDay : -kDay;
    const long to = kind == CertificateKind::Expired ? -kDay : 30 * kDay;
    const Cert server =
        issue(serverKey.get(), "Ordalo sandbox peers", issuer, issuerKey, false, altNames, from, to);
    if (!server)
        return fail(u"no server certificate could be made for TLS"_s);

    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    // TLS 1.2 is the lowest version accepted, and the key check confirms the private key matches
    // the certificate; on failure the context is freed, which is harmless when it is null.
    if (!context || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate(context, server.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context, serverKey.get()) != 1 || SSL_CTX_check_private_key(context) != 1) {
        SSL_CTX_free(context);
        return fail(u"the TLS context could not be set up"_s);
    }
    std::shared_ptr<TlsMaterial> material(new TlsMaterial);
    material->m_caPem = pemOf(ca.get());
    material->m_context = context;
    return material;
}

// The context made in make() is released here.
TlsMaterial::~TlsMaterial()
{
    SSL_CTX_free(m_context);
}

} // namespace sandbox
