// The background reads of transfer.h: each on a thread of its own, all joined before the
// application object is gone.

#include "net/transfer.h"

#include "net/webaddress.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace net {
namespace {

struct ReadState
{
    std::atomic_bool cancel{false};
    std::atomic_bool finished{false};
};

class ReadRegistry
{
public:
    ~ReadRegistry() { shutdown(); }

    // Joins the reads that have ended and keeps the new one.
    void add(std::shared_ptr<ReadState> state, std::thread thread)
    {
        std::lock_guard lock(m_mutex);
        m_reads.remove_if([](Entry& e) {
            if (!e.state->finished.load())
                return false;
            e.thread.join();
            return true;
        });
        m_reads.push_back({std::move(state), std::move(thread)});
    }

    void shutdown()
    {
        std::list<Entry> reads;
        {
            std::lock_guard lock(m_mutex);
            reads.swap(m_reads);
            m_stopping = true;
        }
        for (Entry& e : reads)
            e.state->cancel.store(true);
        for (Entry& e : reads)
            e.thread.join();
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }

    bool stopping()
    {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    }

private:
    struct Entry
    {
        std::shared_ptr<ReadState> state;
        std::thread thread;
    };
    std::mutex m_mutex;
    std::list<Entry> m_reads;
    bool m_stopping = false;
};

ReadRegistry& readRegistry()
{
    static ReadRegistry registry;
    return registry;
}

void ensureShutdownAtExit()
{
    // The application object's end is the last moment the reads can be joined cleanly.
    static QPointer<QCoreApplication> registeredFor;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && registeredFor != app) {
        registeredFor = app;
        qAddPostRoutine(&shutdownBackgroundReads);
    }
}

} // namespace

bool startBackgroundRead(const QString& address, QObject* receiver, ProgressFn progress,
                         std::function<void(const Response&)> done, RequestKind kind)
{
    if (!receiver || address.isEmpty())
        return false;
    // A picture's address as a page writes it ("tpl 1.jpg") is read, not dropped.
    const QUrl url = webAddress(address);
    if (url.isEmpty())
        return false;

    Request request;
    request.url = url.toEncoded();
    request.useCookieJar = false;
    request.readBlockBytes = 16 * 1024;
    request.kind = kind;
    return startBackgroundRequest(request, receiver, std::move(progress), std::move(done));
}

bool startBackgroundRequest(const Request& request, QObject* receiver, ProgressFn progress,
                            std::function<void(const Response&)> done)
{
    if (!receiver)
        return false;
    auto state = std::make_shared<ReadState>();
    // Deliveries go through an object of our own on the receiver's thread, so that a
    // receiver destroyed meanwhile is noticed there, on its own thread.
    auto* relay = new QObject;
    if (relay->thread() != receiver->thread())
        relay->moveToThread(receiver->thread());
    QObject::connect(receiver, &QObject::destroyed, relay, [state] { state->cancel.store(true); });
    const QPointer<QObject> guard(receiver);

    ensureShutdownAtExit();
    std::thread thread;
    try {
        thread = std::thread(
            [state, request, relay, guard, progress = std::move(progress), done = std::move(done)]() mutable {
                ProgressFn relayed;
                if (progress) {
                    relayed = [relay, guard, progress](qint64 received, qint64 total) {
                        QMetaObject::invokeMethod(
                            relay,
                            [guard, progress, received, total] {
                                if (guard)
                                    progress(received, total);
                            },
                            Qt::QueuedConnection);
                    };
                }
                Response response = perform(request, relayed, &state->cancel);
                if (readRegistry().stopping()) {
                    relay->deleteLater();
                } else {
                    // The callback moves on, so that it ends its life on the receiver's thread.
                    QMetaObject::invokeMethod(
                        relay,
                        [guard, done = std::move(done), response = std::move(response), relay] {
                            if (guard && done)
                                done(response);
                            relay->deleteLater();
                        },
                        Qt::QueuedConnection);
                }
                state->finished.store(true);
            });
    } catch (const std::system_error&) {
        delete relay;
        return false;
    }
    readRegistry().add(std::move(state), std::move(thread));
    return true;
}

void shutdownBackgroundReads()
{
    readRegistry().shutdown();
}

} // namespace net
