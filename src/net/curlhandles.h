#pragma once

// Owners of libcurl's handles, for the transfer code inside src/net only.

#include <QByteArray>

#include <curl/curl.h>

#include <memory>

namespace net {

struct EasyDeleter
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter
{
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct SlistDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// False when libcurl could not take the line; the list is then unchanged.
bool appendHeader(HeaderList& list, const QByteArray& line);

// An easy handle inside a multi handle, taken out again however the hop ends.
class MultiMembership
{
public:
    MultiMembership(CURLM* multi, CURL* easy) : m_multi(multi), m_easy(easy)
    {
        m_added = curl_multi_add_handle(multi, easy) == CURLM_OK;
    }
    ~MultiMembership()
    {
        if (m_added)
            curl_multi_remove_handle(m_multi, m_easy);
    }
    MultiMembership(const MultiMembership&) = delete;
    MultiMembership& operator=(const MultiMembership&) = delete;
    bool added() const { return m_added; }

private:
    CURLM* m_multi;
    CURL* m_easy;
    bool m_added = false;
};

void initCurlOnce();

// One connection cache for every transfer of the process, whichever thread runs it, so that
// a request finds the connection the previous one to that peer left open instead of paying
// for a new one. Null when libcurl could not make it.
CURLSH* sharedConnections();

} // namespace net
