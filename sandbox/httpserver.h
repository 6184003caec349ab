#pragma once

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <thread>
#include <vector>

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

// The threads that answer a server's connections. A new one starts whenever every thread is
// busy, up to `maxThreads`, and stays for later connections: every answer waits out its own
// latency or hang beside the others, as a real peer's do, so many shops decorated at once are
// not answered a few at a time, while a sandbox that serves one client keeps a few threads.
// Beyond the bound, connections wait for a thread.
class GrowingThreadPool : public httplib::TaskQueue
{
public:
    explicit GrowingThreadPool(size_t maxThreads) : m_max(maxThreads) {}
    ~GrowingThreadPool() override;
    GrowingThreadPool(const GrowingThreadPool&) = delete;
    GrowingThreadPool& operator=(const GrowingThreadPool&) = delete;

    void enqueue(std::function<void()> job) override;
    // Lets the waiting connections be answered, then joins every thread.
    void shutdown() override;

private:
    void work(std::function<void()> first);

    const size_t m_max;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    size_t m_idle = 0; // threads waiting for a job
    bool m_shutdown = false;
};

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
