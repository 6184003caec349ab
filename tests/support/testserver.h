#pragma once

#include <httplib.h>

#include <QString>
#include <thread>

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
