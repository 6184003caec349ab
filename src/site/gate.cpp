/*
 * Sends a shop's requests with its own cookie jar and judges each reply against the login
 * settings. A Gate remembers the first step that failed; after that, get(), write() and post()
 * send nothing and return empty text. write() and post() also fail the step when the site answers
 * but refuses the change. readTogether() sends GETs side by side and judges each one alone,
 * leaving the gate's own failure untouched. The category-list read waits out call-limit answers
 * and reads again.
 */
#include "site/gate.h"

#include "net/transfer.h"
#include "site/pages.h"
#include "site/requests.h"
#include "toolkit/clock.h"
#include "toolkit/log.h"
#include "toolkit/settings.h"

using namespace Qt::StringLiterals;

namespace site {

Gate::Gate(const ShopSession& shop, const std::atomic_bool* cancel) : m_shop(shop), m_cancel(cancel) {}

// A POST answer is always decoded by textOfPost(); a GET answer is read as UTF-8 or through
// textOfGet().
Reply Gate::judged(const net::Response& response, bool utf8, bool post) const
{
    Reply reply;
    reply.outcome.cancel = m_cancel;
    tell(&reply.outcome, response);
    reply.failure = judge(reply.outcome, toolkit::settings().login());
    if (post)
        reply.text = textOfPost(response, utf8);
    else
        reply.text = utf8 ? QString::fromUtf8(response.body) : textOfGet(response);
    return reply;
}

void Gate::keep(Step step, StepFailure failure)
{
    // Only the first failure is kept, so failedStep() names the step that broke the chain rather
    // than a later refused one.
    if (failure != StepFailure::None && !failed()) {
        m_failure = failure;
        m_failedStep = step;
    }
}

QString Gate::get(Step step, const QString& address)
{
    if (failed())
        return {};
    net::Request request = textGetRequest(address);
    request.cookieJar = m_shop.jar;
    const Reply reply = judged(net::performPumping(request, m_cancel), false, false);
    keep(step, reply.failure);
    return reply.text;
}

QString Gate::write(Step step, const QString& address)
{
    const QString answer = get(step, address);
    // A refusal is looked for only when the GET itself went through; otherwise the failure already
    // kept stands.
    if (!failed() && refusesChange(answer))
        refuse(step);
    return answer;
}

QString Gate::post(Step step, const QString& path, const QString& body)
{
    if (failed())
        return {};
    net::Request request =
        formPostRequest(toolkit::settings().shopAdmin().url(path), kFormContentType.toString(), body);
    request.cookieJar = m_shop.jar;
    const Reply reply = judged(net::performPumping(request, m_cancel), false, true);
    keep(step, reply.failure);
    if (reply.ok() && refusesChange(reply.text))
        refuse(step);
    return reply.text;
}

void Gate::refuse(Step step)
{
    keep(step, StepFailure::ErrorStatus);
}

QList<Reply> Gate::readTogether(const QList<Read>& reads) const
{
    QList<net::Request> requests;
    requests.reserve(reads.size());
    for (const Read& read : reads) {
        net::Request request = textGetRequest(read.address);
        request.cookieJar = m_shop.jar;
        requests.append(request);
    }
    // Replies are matched to reads by index, so the responses must come back in the order they
    // were requested.
    const QList<net::Response> responses = net::performTogether(requests, kReadsAtOnce, m_cancel);
    QList<Reply> replies;
    replies.reserve(reads.size());
    for (qsizetype i = 0; i < reads.size(); ++i)
        replies.append(judged(responses.at(i), reads.at(i).utf8, false));
    return replies;
}

QString Gate::categoryListAddress() const
{
    const toolkit::Settings& settings = toolkit::settings();
    const QString timestamp = openApiTimestamp(toolkit::currentDateTime());
    // Without a secret the gateway refuses the call; the refusal holds no categories.
    const QString signature =
        openApiSignature(signingText(settings.appKey, settings.appSecret, m_shop.nick, timestamp));
    return openApiUrl(settings.openApi(), settings.appKey, m_shop.nick, timestamp, signature);
}

QString Gate::categoryList(Step step)
{
    return categoryListAfter(step, get(step, categoryListAddress()));
}

QString Gate::categoryListAfter(Step step, QString answer)
{
    using namespace std::chrono_literals;
    // If a re-read fails, the loop ends and the empty answer of that failed get() is returned.
    for (int retry = 0; !failed(); ++retry) {
        const std::optional<std::chrono::seconds> ban = callLimitedFor(answer);
        if (!ban)
            return answer;
        // The first answer plus three more reads are allowed; a fourth limited answer fails the
        // step.
        if (retry == kLimitedRetries) {
            qCWarning(lcDecoration) << "the open API still limits the calls after" << retry << "reads more";
            refuse(step);
            return {};
        }
        // A ban of 0 waits 2 s, 4 s and then 8 s on retries 0, 1 and 2. A stated ban of 60 s is
        // clamped to 30 s.
        const std::chrono::milliseconds wait = std::clamp<std::chrono::milliseconds>(
            ban->count() > 0 ? std::chrono::milliseconds(*ban) : std::chrono::milliseconds(2s) * (1 << retry),
            1s, 30s);
        qCInfo(lcDecoration) << "the open API limits the calls: reading again in" << wait.count() << "ms";
        // A false result means the cancel flag ended the wait, so the step is kept as cancelled.
        if (!net::pauseFor(wait, m_cancel)) {
            keep(step, StepFailure::Cancelled);
            return {};
        }
        answer = get(step, categoryListAddress());
    }
    return answer;
}

QString Gate::adminAddress(const QString& link) const
{
    // Absolute links are kept as they are. Any other link is resolved against the
    // shop-administration site.
    if (link.startsWith("http://"_L1) || link.startsWith("https://"_L1))
        return link;
    return toolkit::settings().shopAdmin().url(link);
}

} // namespace site
