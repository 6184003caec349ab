#pragma once

// One request and its answer, without following a redirect; for the transfer code inside
// src/net only.

#include "net/transfer.h"

#include <curl/curl.h>

#include <chrono>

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

// Handles window events between two short waits on the peer (UI thread only).
using PumpFn = void (*)();

QString setupFailedText();

// The moment the whole request must have ended by, shared by its hops. Time that window
// handlers spend inside a wait moves it on: it is not the peer's.
using DeadlineClock = std::chrono::steady_clock;

QString deadlinePassedText();

// Runs the hop on `multi`, which holds no other transfer, to its end on the calling thread,
// or to `deadline`.
HopOutcome runHop(CURLM* multi, const HopRequest& request, const Limits& limits, const ProgressFn& progress,
                  const std::atomic_bool* cancel, PumpFn pump, DeadlineClock::time_point& deadline);

} // namespace net
