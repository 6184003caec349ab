#pragma once

#include "sandbox/sandbox.h"
#include "sandbox/wire.h"

#include <QByteArray>
#include <httplib.h>
#include <span>

// One request's way through the sandbox, the same for every peer:
//   1. the request log records it (control paths excepted);
//   2. the first matching fault, if any, decides what becomes of it (faults.h);
//   3. with State::mutex held: the peer's and the route's needs are checked in the order
//      Session, Shop, method, Token, Sid, Signature, the first unmet one answering;
//   4. the route's handler answers, still under the lock.
// A peer is a table of routes; adding a page means adding a line to its table and a
// handler that assumes its needs are met.
namespace sandbox {

struct Account;
struct SessionData;
struct Shop;
struct State;

struct Request
{
    Service service = Service::TemplateWeb;
    QByteArray method;
    QByteArray target; // raw, as sent
    QByteArray path;   // target up to '?'
    Form query;
    QByteArray body;
    Form form; // the body's fields, for a POST
    QByteArray cookies;
    QByteArray contentType;

    // Filled in under the lock: the session cookie's value and whom it belongs to.
    QByteArray sessionCookie;
    const SessionData* session = nullptr;
    const Account* account = nullptr;
    Shop* shop = nullptr; // the account's shop, once need::Shop is met
};

// What a route needs before its handler runs; flags, combined with '|'.
namespace need {
enum Flag : unsigned
{
    Nothing = 0,
    Session = 1u << 0,    // a live session cookie; else the login page, coming back here
    Shop = 1u << 1,       // the session's account has a shop; else the no-shop page
    Token = 1u << 2,      // the session's _tb_token_; else the login page with a warning
    Sid = 1u << 3,        // the shop's current sid; else a JSON failure (implies Shop)
    InBody = 1u << 4,     // Token and Sid are read from the form body instead of the query
    Signature = 1u << 5,  // a complete open-API call with a valid signature; else its error
    OwnLocking = 1u << 6, // the handler runs without State::mutex and locks what it reads
};
} // namespace need

using Handler = void (*)(State& state, const Request& request, httplib::Response& res);

struct Route
{
    const char* method; // "GET", "POST"; nullptr: any
    const char* path;   // exact, or a prefix when it ends in '*'
    unsigned needs;     // need:: flags
    Handler handler;
};

struct Peer
{
    std::span<const Route> routes;  // the first route whose path and method match serves
    Handler notFound;               // no route has the path
    Handler wrongMethod = nullptr;  // a route has the path but not the method; nullptr: notFound
    unsigned needs = need::Nothing; // needs of every request, known path or not
};

// Serves one request of `service` (called on that service's server thread).
void dispatch(State& state, Service service, const httplib::Request& req, httplib::Response& res);

} // namespace sandbox
