/*
 * Holds libcurl's process-wide pieces: the one-time global init, one share object that pools
 * connections across threads, and appending a line to an owned header list. The share's lock
 * callbacks find their object through the user-data pointer and map each curl_lock_data kind to a
 * mutex of its own.
 */
#include "net/curlhandles.h"

#include <array>
#include <mutex>

namespace net {
namespace {

// Kept for the whole run: a background read may still use it while statics are destroyed.
class ConnectionShare
{
public:
    static CURLSH* get()
    {
        static ConnectionShare* const instance = new ConnectionShare;
        return instance->m_share;
    }

private:
    ConnectionShare()
    {
        m_share = curl_share_init();
        if (!m_share)
            return;
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &ConnectionShare::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &ConnectionShare::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        // When libcurl refuses connection sharing, the share is dropped and get() returns null, so
        // transfers run without the pool.
        if (curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
            curl_share_cleanup(m_share);
            m_share = nullptr;
        }
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        static_cast<ConnectionShare*>(self)->mutexFor(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self)
    {
        static_cast<ConnectionShare*>(self)->mutexFor(data).unlock();
    }
    std::mutex& mutexFor(curl_lock_data data)
    {
        const auto at = std::size_t(data);
        // A kind beyond the array falls back to mutex 0 instead of indexing out of range.
        return m_mutexes[at < m_mutexes.size() ? at : 0];
    }

    CURLSH* m_share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_mutexes;
};

} // namespace

bool appendHeader(HeaderList& list, const QByteArray& line)
{
    curl_slist* head = curl_slist_append(list.get(), line.constData());
    if (!head)
        return false;
    (void)list.release(); // now owned through the new head
    list.reset(head);
    return true;
}

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURLSH* sharedConnections()
{
    return ConnectionShare::get();
}

} // namespace net
