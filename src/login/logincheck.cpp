/*
 * Checks whether each saved shop login still holds by reading the store's shop view with that
 * shop's cookies only. checkLogins gives each shop its own jar and request, runs all the reads
 * together, then has judged turn each answer into a LoginCheck. Each result also carries the jar's
 * cookies as they stand after the read.
 */
#include "login/logincheck.h"

#include "login/logincapture.h"
#include "net/cookiejar.h"
#include "net/http.h"
#include "net/transfer.h"
#include "toolkit/log.h"
#include "toolkit/settings.h"

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace login {

namespace {

// As many at once as the site layer reads together for one shop.
constexpr int kChecksAtOnce = 8;

// Tests run in order: an unfinished read, then a redirect to the login page, then the page kind.
// Anything left over, such as an error status or a page without a sid, is Unreachable.
LoginCheck judged(const net::Response& response, const ShopSession& known)
{
    LoginCheck check;
    const QString finalAddress = QString::fromUtf8(response.finalUrl);
    if (!response.completed) {
        check.state = LoginState::Unreachable;
        return check;
    }
    if (toolkit::settings().login().owns(finalAddress)) {
        check.state = LoginState::NeedsLogin;
        return check;
    }
    switch (classifyLoginPage(finalAddress)) {
    case LoginPageKind::NoShop:
        check.state = LoginState::NoShop;
        return check;
    case LoginPageKind::ShopView: {
        if (response.status >= 400)
            break;
        const QString page = textOfGet(response);
        const QString token = formTokenOf(page);
        ShopSession session = known;
        // The jar belongs to checkLogins and is destroyed when it returns, so the session must not
        // keep a pointer to it.
        session.jar = nullptr;
        // An empty token field goes in as nullopt, so the capture keeps the token the shop already
        // had.
        if (captureShopPage(page, token.isEmpty() ? std::nullopt : std::optional<QString>(token), session)) {
            check.state = LoginState::LoggedIn;
            check.session = session;
            return check;
        }
        break;
    }
    case LoginPageKind::Ignore:
        break;
    }
    check.state = LoginState::Unreachable;
    return check;
}

} // namespace

QString loginStateText(LoginState state)
{
    switch (state) {
    case LoginState::Unchecked:
        return {};
    case LoginState::LoggedIn:
        return u"已登录"_s;
    case LoginState::NeedsLogin:
        return kNeedsLoginText.toString();
    case LoginState::NoShop:
        return u"未开通店铺"_s;
    case LoginState::Unreachable:
        return u"无法检查"_s;
    }
    return {};
}

QList<LoginCheck> checkLogins(const QList<LoginCheck>& known, const std::atomic_bool* cancel)
{
    // A jar per shop, made here so that it answers on this thread: no read carries another
    // shop's cookies.
    std::vector<std::unique_ptr<CookieJar>> jars;
    QList<net::Request> requests;
    const QString address = shopViewAddress();
    for (const LoginCheck& shop : known) {
        auto jar = std::make_unique<CookieJar>();
        for (const QNetworkCookie& cookie : shop.cookies)
            jar->insertCookie(cookie);
        net::Request request = textGetRequest(address);
        request.cookieJar = jar.get();
        requests.append(request);
        jars.push_back(std::move(jar));
    }
    const QList<net::Response> responses = net::performTogether(requests, kChecksAtOnce, cancel);
    QList<LoginCheck> checks;
    // The answer at index i is read as the one for known.at(i) and jars.at(i).
    for (qsizetype i = 0; i < responses.size(); ++i) {
        LoginCheck check =
            cancel && cancel->load() ? LoginCheck() : judged(responses.at(i), known.at(i).session);
        check.cookies = jars.at(size_t(i))->everyCookie();
        checks.append(check);
    }
    qCInfo(lcLogin).noquote() << "checked" << checks.size() << "saved logins";
    return checks;
}

} // namespace login
