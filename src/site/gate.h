#pragma once

#include "login/shopsession.h"
#include "net/http.h"
#include "site/steps.h"

#include <QList>
#include <QString>
#include <atomic>

// The one way a shop's requests go out: on the UI thread through net's multi handle, with the
// shop's own cookie jar, each judged (steps.h). Decoration, backup, preview and restore say
// what to send; the gate says how.
namespace site {

// One GET sent together with others.
struct Read
{
    QString address;
    bool utf8 = false; // the open API answers UTF-8; the shop-administration site GBK
};

// The answer to one request, and how it went.
struct Reply
{
    QString text;
    HttpOutcome outcome;
    StepFailure failure = StepFailure::None;
    bool ok() const { return failure == StepFailure::None; }
};

class Gate
{
public:
    // At most this many reads of one shop are under way at the same time: a shop with
    // thousands of modules is read a few forms at a time, not all at once.
    static constexpr int kReadsAtOnce = 6;

    // `cancel`, set by a window's close, ends the request under way and sends nothing more.
    explicit Gate(const ShopSession& shop, const std::atomic_bool* cancel = nullptr);

    // One after another. The first request that fails is kept as the failure, and every later
    // one is refused before it goes out (an empty text comes back).
    QString get(Step step, const QString& address);
    // A GET that changes the shop (the layout and the colours are saved that way): judged as
    // get(), and an answer that says the site refused the change fails the step as well.
    QString write(Step step, const QString& address);
    // A form of the shop-administration site, judged as write(); its answer is decoded as the
    // site's pages are, GBK.
    QString post(Step step, const QString& path, const QString& body);
    // A site that answers but refuses the change has not made it.
    void refuse(Step step);
    bool failed() const { return m_failure != StepFailure::None; }
    StepFailure failure() const { return m_failure; }
    Step failedStep() const { return m_failedStep; }

    // Reads sent at the same time, at most kReadsAtOnce under way; the replies in the order
    // asked. They are judged each on its own and do not count as the gate's failure.
    QList<Reply> readTogether(const QList<Read>& reads) const;

    // The signed open-API call that lists the shop's seller categories, signed now.
    QString categoryListAddress() const;
    // At most this many reads more when the open API says the application is over its call
    // limit. Only reads are sent again: a write is never sent twice on a guess.
    static constexpr int kLimitedRetries = 3;
    // The shop's seller categories, read through get(): an answer that says the application is
    // over its call limit is waited out (as long as it says, else 2, 4, 8 s; 1 to 30 s each) and
    // the read sent again; still limited after kLimitedRetries, the step fails.
    QString categoryList(Step step);
    // The same for a list already read (with readTogether()) whose answer may be the limit's.
    QString categoryListAfter(Step step, QString answer);
    // An address as the layout page links it: relative links lie on the shop-administration site.
    QString adminAddress(const QString& link) const;

    const ShopSession& shop() const { return m_shop; }

private:
    Reply judged(const net::Response& response, bool utf8, bool post) const;
    void keep(Step step, StepFailure failure);

    const ShopSession& m_shop;
    const std::atomic_bool* m_cancel;
    StepFailure m_failure = StepFailure::None;
    Step m_failedStep = Step::Layout;
};

} // namespace site
