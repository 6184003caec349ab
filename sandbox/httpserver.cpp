#include "sandbox/httpserver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sandbox {

namespace {

thread_local Connection* t_connection = nullptr;

constexpr int kIoTimeoutMs = 15'000; // a client silent this long is given up
constexpr qsizetype kMaxHead = 64 * 1024;

// Waits until the socket is ready, the time is up or the sandbox stops.
bool waitReady(socket_t sock, short events, int timeoutMs, const std::atomic_bool& stopping)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stopping.load()) {
        pollfd p{sock, events, 0};
        const int r = ::poll(&p, 1, 100);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    return false;
}

void addressOf(socket_t sock, bool peer, std::string& ip, int& port)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    auto* sa = reinterpret_cast<sockaddr*>(&addr);
    const int r = peer ? ::getpeername(sock, sa, &len) : ::getsockname(sock, sa, &len);
    if (r != 0 || addr.ss_family != AF_INET)
        return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof(buf));
    ip = buf;
    port = ntohs(in->sin_port);
}

// Waits for what OpenSSL asked for after a call that could not go on; false when it failed.
bool waitForTls(SSL* ssl, int result, socket_t sock, const std::atomic_bool& stopping)
{
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return waitReady(sock, POLLIN, kIoTimeoutMs, stopping);
    case SSL_ERROR_WANT_WRITE:
        return waitReady(sock, POLLOUT, kIoTimeoutMs, stopping);
    default:
        return false;
    }
}

// The handshake on a socket made non-blocking, so that a stop or a silent client ends it.
SSL* acceptTls(socket_t sock, SSL_CTX* context, const std::atomic_bool& stopping)
{
    const int flags = ::fcntl(sock, F_GETFL, 0);
    if (flags < 0 || ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0)
        return nullptr;
    SSL* ssl = SSL_new(context);
    if (!ssl || SSL_set_fd(ssl, sock) != 1) {
        SSL_free(ssl);
        return nullptr;
    }
    while (true) {
        const int r = SSL_accept(ssl);
        if (r == 1)
            return ssl;
        if (!waitForTls(ssl, r, sock, stopping)) {
            SSL_free(ssl);
            return nullptr;
        }
    }
}

// One read from the connection, plain or TLS: what arrived, 0 at its end, -1 on failure.
ssize_t receive(socket_t sock, SSL* ssl, char* buf, size_t size, const std::atomic_bool& stopping)
{
    if (!ssl) {
        if (!waitReady(sock, POLLIN, kIoTimeoutMs, stopping))
            return -1;
        return ::recv(sock, buf, size, 0);
    }
    while (true) {
        const int n = SSL_read(ssl, buf, static_cast<int>(std::min<size_t>(size, INT_MAX)));
        if (n > 0)
            return n;
        if (SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN)
            return 0;
        if (!waitForTls(ssl, n, sock, stopping))
            return -1;
    }
}

class ConnectionStream : public httplib::Stream
{
public:
    ConnectionStream(socket_t sock, SSL* ssl, QByteArray pending, Connection& connection,
                     const std::atomic_bool& stopping)
        : m_sock(sock), m_ssl(ssl), m_pending(std::move(pending)), m_connection(connection),
          m_stopping(stopping)
    {}

    bool is_readable() const override
    {
        return m_pos < m_pending.size() || (m_ssl && SSL_pending(m_ssl) > 0) ||
               waitReady(m_sock, POLLIN, kIoTimeoutMs, m_stopping);
    }
    bool is_writable() const override
    {
        return !m_connection.drop && waitReady(m_sock, POLLOUT, kIoTimeoutMs, m_stopping);
    }

    ssize_t read(char* ptr, size_t size) override
    {
        if (m_pos < m_pending.size()) {
            const auto n = std::min<qsizetype>(static_cast<qsizetype>(size), m_pending.size() - m_pos);
            std::memcpy(ptr, m_pending.constData() + m_pos, static_cast<size_t>(n));
            m_pos += n;
            return n;
        }
        return receive(m_sock, m_ssl, ptr, size, m_stopping);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (m_connection.drop)
            return -1;
        if (m_ssl)
            return writeTls(ptr, size);
        size_t done = 0;
        while (done < size) {
            if (!waitReady(m_sock, POLLOUT, kIoTimeoutMs, m_stopping))
                return -1;
            const ssize_t n = ::send(m_sock, ptr + done, size - done, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return -1;
            }
            done += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        addressOf(m_sock, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        addressOf(m_sock, false, ip, port);
    }
    socket_t socket() const override { return m_sock; }

private:
    ssize_t writeTls(const char* ptr, size_t size)
    {
        size_t done = 0;
        while (done < size) {
            const int n =
                SSL_write(m_ssl, ptr + done, static_cast<int>(std::min<size_t>(size - done, INT_MAX)));
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (!waitForTls(m_ssl, n, m_sock, m_stopping))
                return -1;
        }
        return static_cast<ssize_t>(size);
    }

    socket_t m_sock;
    SSL* m_ssl;
    QByteArray m_pending;
    qsizetype m_pos = 0;
    Connection& m_connection;
    const std::atomic_bool& m_stopping;
};

// Reads up to the blank line after the headers; what follows (a first piece of the body)
// stays in `rest`.
bool readHead(socket_t sock, SSL* ssl, const std::atomic_bool& stopping, QByteArray& head, QByteArray& rest)
{
    QByteArray data;
    char buf[4096];
    while (true) {
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end >= 0) {
            head = data.left(end + 4);
            rest = data.mid(end + 4);
            return true;
        }
        if (data.size() > kMaxHead)
            return false;
        const ssize_t n = receive(sock, ssl, buf, sizeof(buf), stopping);
        if (n <= 0)
            return false;
        data.append(buf, n);
    }
}

} // namespace

Connection* currentConnection()
{
    return t_connection;
}

GrowingThreadPool::~GrowingThreadPool()
{
    shutdown();
}

void GrowingThreadPool::enqueue(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    // Every idle thread already has a job waiting for it: this one gets a thread of its own.
    if (m_jobs.size() >= m_idle && m_threads.size() < m_max) {
        try {
            m_threads.emplace_back([this, job]() mutable { work(std::move(job)); });
            return;
        } catch (const std::system_error&) {
            // No thread to be had: the job waits for one of those there are.
        }
    }
    m_jobs.push_back(std::move(job));
    m_wake.notify_one();
}

void GrowingThreadPool::shutdown()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    for (std::thread& t : threads)
        t.join();
}

void GrowingThreadPool::work(std::function<void()> first)
{
    if (first)
        first();
    std::unique_lock lock(m_mutex);
    while (true) {
        ++m_idle;
        m_wake.wait(lock, [this] { return !m_jobs.empty() || m_shutdown; });
        --m_idle;
        if (m_jobs.empty())
            return; // shut down, nothing left to answer
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
    }
}

HttpServer::HttpServer(const std::atomic_bool& stopping, SSL_CTX* tls) : m_stopping(stopping), m_tls(tls) {}

bool HttpServer::process_and_close_socket(socket_t sock)
{
    Connection connection;
    QByteArray rest;
    bool ok = false;
    // A client that refuses the certificate ends the handshake: no request, nothing logged.
    SSL* ssl = m_tls ? acceptTls(sock, m_tls, m_stopping) : nullptr;
    if ((!m_tls || ssl) && readHead(sock, ssl, m_stopping, connection.head, rest)) {
        // The target is everything between the method and the version: a raw space inside
        // it is part of the target, and goes on to the parser as %20.
        const qsizetype lineEnd = connection.head.indexOf("\r\n");
        const QByteArray line = connection.head.left(lineEnd);
        const qsizetype first = line.indexOf(' ');
        const qsizetype last = line.lastIndexOf(' ');
        QByteArray rewritten = line;
        if (first > 0 && last > first && line.mid(last + 1).startsWith("HTTP/")) {
            connection.rawTarget = line.mid(first + 1, last - first - 1);
            QByteArray target = connection.rawTarget;
            target.replace(' ', "%20");
            rewritten = line.left(first + 1) + target + line.mid(last);
        }
        ConnectionStream stream(sock, ssl, rewritten + connection.head.mid(lineEnd) + rest, connection,
                                m_stopping);
        t_connection = &connection;
        bool closed = true;
        ok = process_request(stream, true, closed, nullptr);
        t_connection = nullptr;
    }
    if (ssl) {
        if (!connection.drop)
            SSL_shutdown(ssl); // one try: the close below ends the connection either way
        SSL_free(ssl);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace sandbox
