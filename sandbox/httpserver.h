#pragma once

#include <QByteArray>
#include <atomic>
#include <httplib.h>

// cpp-httplib server that hands each connection to our own stream. One request per
// connection; the stream keeps the request head exactly as received (for the request
// log), accepts a raw space inside the target (some clients send the open-API timestamp
// unencoded), can drop a connection without answering, and gives up any wait once the
// sandbox is stopping, so stop() never hangs on a slow or silent client. The same holds
// over TLS, which this stream speaks itself (httplib's SSLServer would bring its own stream).
namespace sandbox {

struct Connection
{
    QByteArray head;      // request line and header lines as received, up to the blank line
    QByteArray rawTarget; // the target as sent, raw spaces included
    bool drop = false;    // set by a handler: close without answering
};

// The connection whose request the calling server thread is handling; null elsewhere.
Connection* currentConnection();

class HttpServer : public httplib::Server
{
public:
    // With `tls`, every connection is TLS with that context's certificate (it must outlive
    // the server); without, plain HTTP.
    explicit HttpServer(const std::atomic_bool& stopping, SSL_CTX* tls = nullptr);

private:
    bool process_and_close_socket(socket_t sock) override;

    const std::atomic_bool& m_stopping;
    SSL_CTX* m_tls;
};

} // namespace sandbox
