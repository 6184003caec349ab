/*
 * Checks a certificate chain with OpenSSL: the PEM authorities in the file become the trust store,
 * the first DER entry is parsed as the leaf and the rest as untrusted intermediates, then the
 * check is set to a TLS server purpose and to the host before X509_verify_cert decides. Each
 * OpenSSL object sits in a unique_ptr with its own deleter, so every early return frees what was
 * made.
 */
#include "certificatecheck.h"

#include <QFile>
#include <QHostAddress>
#include <memory>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace {

struct StoreFree
{
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct ContextFree
{
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct CertFree
{
    void operator()(X509* c) const { X509_free(c); }
};
struct StackFree
{
    // Frees the stack together with every certificate pushed onto it, so the stack owns the
    // intermediates.
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};

X509* fromDer(const QByteArray& der)
{
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return d2i_X509(nullptr, &p, der.size());
}

} // namespace

bool issuedByConfiguredAuthority(const QList<QByteArray>& chain, const QString& host, const QString& caFile)
{
    if (caFile.isEmpty() || chain.isEmpty() || host.isEmpty())
        return false;
    const std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), QFile::encodeName(caFile).constData()) != 1)
        return false;
    const std::unique_ptr<X509, CertFree> leaf(fromDer(chain.first()));
    const std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
    if (!leaf || !intermediates)
        return false;
    for (qsizetype i = 1; i < chain.size(); ++i) {
        X509* c = fromDer(chain[i]);
        // A certificate the stack did not take is freed here; a failed parse leaves c null, which
        // X509_free ignores.
        if (!c || sk_X509_push(intermediates.get(), c) <= 0) {
            X509_free(c);
            return false;
        }
    }
    const std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1)
        return false;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    // An address is matched against the certificate's IP entries, a name against its DNS ones.
    const QByteArray name = host.toLatin1();
    // A null QHostAddress means the host is a name, not a literal IP address.
    const bool hostSet = QHostAddress(host).isNull()
                             ? X509_VERIFY_PARAM_set1_host(param, name.constData(), 0) == 1
                             : X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) == 1;
    return hostSet && X509_verify_cert(context.get()) == 1;
}
