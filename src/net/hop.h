#pragma once

// One request and its answer, without following a redirect; for the transfer code inside
// src/net only.

#include "net/curlhandles.h"
#include "net/transfer.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

namespace net {

struct HopRequest
{
    QByteArray method; // upper case
    QByteArray url;    // as it goes on the wire
    QList<QByteArray> headerLines;
    QByteArray body;
    bool http10 = false;
    QByteArray userAgent;
    QByteArray cookieHeader;
    int readBlockBytes = 0;
    QByteArray caFile; // empty: the system's store
};

// What arrived: of the last answer when there were several (after an interim one, say).
struct HopAnswer
{
    QByteArray statusLine;
    QList<QByteArray> setCookies;
    QByteArray body;
};

struct HopOutcome
{
    bool completed = false;
    long status = 0;
    QByteArray redirectUrl; // where a redirect would lead, made absolute
    QString errorText;
    bool certificateRejected = false;
    HopAnswer answer; // also after a failure part-way
};

QString setupFailedText();
QString deadlinePassedText();

// An easy handle set up for one hop, with what libcurl fills through it while the hop runs
// on a multi handle. Whoever drives the multi handle tells it when libcurl is done with it.
class Hop
{
public:
    Hop(const HopRequest& request, const Limits& limits);
    ~Hop();
    Hop(const Hop&) = delete;
    Hop& operator=(const Hop&) = delete;

    // Null when the handle could not be set up.
    CURL* easy() const;
    // Headers and body received plus body sent: what the idle time-out counts.
    qint64 bytesMoved() const;
    qint64 bodyBytes() const;
    // The answer's announced length; -1 when unknown.
    qint64 announcedLength() const;
    // How the hop ended, once libcurl has reported `result` for it.
    HopOutcome finish(CURLcode result);
    // How a hop that was given up on ends: with what has arrived and why.
    HopOutcome abandon(const QString& why);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace net
