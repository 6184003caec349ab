#pragma once

#include "sandbox/sandbox.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <openssl/types.h>

// TLS for the sandbox's peers: a certificate authority made when the sandbox starts and a
// server certificate it issues for the peers' addresses. Nothing here is ever written to the
// repository; the private keys live in memory for the run only.
namespace sandbox {

class TlsMaterial
{
public:
    // Null with `error` set when OpenSSL cannot make the keys or certificates.
    static std::shared_ptr<TlsMaterial> make(const QStringList& addresses, CertificateKind kind,
                                             QString* error);
    ~TlsMaterial();
    TlsMaterial(const TlsMaterial&) = delete;
    TlsMaterial& operator=(const TlsMaterial&) = delete;

    QByteArray caPem() const { return m_caPem; } // the authority a client should trust
    SSL_CTX* serverContext() const { return m_context; }

private:
    TlsMaterial() = default;
    QByteArray m_caPem;
    SSL_CTX* m_context = nullptr;
};

} // namespace sandbox
