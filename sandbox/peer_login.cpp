// The marketplace's login page and the store pages a member lands on after logging in.
#include "sandbox/pages.h"
#include "sandbox/peers.h"
#include "sandbox/reply.h"
#include "sandbox/state.h"

using namespace Qt::StringLiterals;

namespace sandbox {

namespace {

// This is the default landing page: logIn falls back to it, and logOut offers it as the next
// target.
QString viewShopUrl(const State& state)
{
    return state.at.baseUrl(Service::Store) + u"/shop/view_shop.htm"_s;
}

bool isWebAddress(const QString& url)
{
    return url.startsWith("http://"_L1) || url.startsWith("https://"_L1);
}

void notFound(State&, const Request&, httplib::Response& res)
{
    sendNotFound(res, u"找不到该页面。"_s);
}

// ---------------------------------------------------------------- login

void logIn(State& state, const Request& request, httplib::Response& res)
{
    const Form& form = request.form;
    const QString login = form.gbk("TPL_username").trimmed();
    const QString password = form.gbk("TPL_password");
    QString redirect = form.gbk("TPL_redirect_url");
    // A missing or non-web redirect becomes the store's view-shop page, which is also the target
    // kept in the form re-shown after a failed login.
    if (!isWebAddress(redirect))
        redirect = viewShopUrl(state);
    const Account* a = state.model.account(login);
    // An unknown login and a wrong password get the same message; the password is compared as a
    // plain string.
    if (!a || a->password != password)
        return sendGbk(res, loginPage(redirect, u"账户名或密码错误"_s, {}, {}));
    const QByteArray session = randomHex(16);
    // The random session key maps to the account's login plus a second random value stored with
    // the session. viewShop later reads request.session->token.
    state.model.sessions.insert(session, {a->login, randomHex(7)});
    // Host-only, path "/": the browser and the program send it to every port of the
    // marketplace's address, and to no other peer.
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + str(session) + "; Path=/; HttpOnly");
    res.set_redirect(str(redirect.toUtf8()));
}

void loginForm(State&, const Request& request, httplib::Response& res)
{
    const QString redirect = QString::fromUtf8(request.query.bytes("TPL_redirect_url"));
    const QString nick = request.account ? request.account->nick : QString();
    // continueUrl is offered only when the redirect is a web address, so a logged-in member is
    // never sent on to a relative or empty target.
    sendGbk(res, loginPage(redirect, {}, nick, isWebAddress(redirect) ? redirect : QString()));
}

void logOut(State& state, const Request& request, httplib::Response& res)
{
    // Removing an unknown or empty cookie changes nothing; the cookie is still cleared with
    // Max-Age=0.
    state.model.sessions.remove(request.sessionCookie);
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; Max-Age=0");
    sendGbk(res, loginPage(viewShopUrl(state), u"您已退出"_s, {}, {}));
}

// ---------------------------------------------------------------- store

void viewShop(State& state, const Request& request, httplib::Response& res)
{
    // The account pointer is used without a null check; the route table asks need::Session for
    // this path.
    const Account* a = request.account;
    const auto shop = state.model.shops.constFind(a->shopId);
    // A shopId of 0, or an id with no shop in the model, sends the member to the no-shop page
    // instead.
    if (a->shopId == 0 || shop == state.model.shops.constEnd())
        return res.set_redirect("/shop/noshop.htm");
    sendGbk(res, viewShopPage(*shop, a->nick, request.session->token, state.at.shopAddress(shop->shopId)));
}

void noShop(State&, const Request& request, httplib::Response& res)
{
    sendGbk(res, noShopPage(request.account ? request.account->nick : QString()));
}

} // namespace

const Peer& loginPeer()
{
    static const Route routes[] = {
        {"POST", "/member/login.jhtml", need::Nothing, logIn},
        {nullptr, "/member/login.jhtml", need::Nothing, loginForm},
        {nullptr, "/member/logout.jhtml", need::Nothing, logOut},
    };
    static const Peer peer{routes, notFound};
    return peer;
}

const Peer& storePeer()
{
    static const Route routes[] = {
        {nullptr, "/shop/view_shop.htm", need::Session, viewShop},
        {nullptr, "/shop/noshop.htm", need::Nothing, noShop},
    };
    static const Peer peer{routes, notFound};
    return peer;
}

} // namespace sandbox
