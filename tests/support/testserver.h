#pragma once

#include <httplib.h>

#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A loopback port that nothing listens on: free a moment ago, and closed again on return.
inline int unusedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        qFatal("no free loopback port: %s", qPrintable(probe.errorString()));
    return probe.serverPort();
}

// Holds a loopback server's answer until the test opens it: a handler waits at the gate, and
// opening it lets every waiter go on at once. A waiter gives up after a while of its own, so
// that a test that fails before opening the gate cannot hold its server's stop for ever.
class Gate
{
public:
    Gate() = default;
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    // True once open; false when `atMost` passed first.
    bool wait(std::chrono::milliseconds atMost = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, atMost, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// A loopback HTTP peer for one test: bound to a free port of 127.0.0.1, served on its own
// thread, stopped and joined when it goes out of scope. Register handlers on `server`
// before start().
class TestServer
{
public:
    httplib::Server server;

    // One answer per connection unless a test asks for more: a connection the client keeps
    // open would hold stop() for the whole keep-alive time-out.
    TestServer() { server.set_keep_alive_max_count(1); }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    ~TestServer() { stop(); }

    void start()
    {
        m_port = server.bind_to_any_port("127.0.0.1");
        if (m_port < 0)
            return;
        // The socket listens from here on; connections wait in the backlog until accepted.
        m_thread = std::thread([this] { server.listen_after_bind(); });
        // stop() before the accept loop runs would be lost and the loop would never end.
        while (!server.is_running())
            std::this_thread::yield();
    }

    void stop()
    {
        server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    int port() const { return m_port; }
    QString hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    int m_port = -1;
    std::thread m_thread;
};

// A peer whose handlers wait at its gate: the gate opens before the server stops, however the
// test ends, since stop() waits for every answer under way.
struct GatedServer
{
    Gate gate;
    TestServer peer;
    ~GatedServer()
    {
        gate.open();
        peer.stop();
    }
};
