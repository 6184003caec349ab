#pragma once

#include "login/shopsession.h"

#include <QList>
#include <QNetworkCookie>
#include <atomic>

// Whether a shop's saved login still holds, with one read: the store's shop view, sent with
// that shop's cookies alone. A login that holds answers with the shop page, which gives the
// session (sid, token, page and widget ids, edition, nick) as a login in the window would.
namespace login {

enum class LoginState
{
    Unchecked,
    LoggedIn,
    NeedsLogin,  // the marketplace sent the read to its login page
    NoShop,      // the account has no shop
    Unreachable, // no answer, or an answer that is not the shop page
};

inline constexpr auto kNeedsLoginText = QStringView(u"需重新登录");

// "已登录", kNeedsLoginText, ...; empty for Unchecked.
QString loginStateText(LoginState state);

struct LoginCheck
{
    LoginState state = LoginState::Unchecked;
    ShopSession session;           // when LoggedIn; its jar null
    QList<QNetworkCookie> cookies; // the shop's cookies after the read (the site may renew them)
};

// One read per shop, at the same time, on the UI thread (window events run meanwhile), each
// with its `cookies`. A shop page is captured into the shop's `session` as it was known, as a
// login of the same shop would (what this program left in its draft stays); any other answer
// gives an empty session. `cancel` ends them all; a shop whose read was cancelled stays
// Unchecked.
QList<LoginCheck> checkLogins(const QList<LoginCheck>& known, const std::atomic_bool* cancel = nullptr);

} // namespace login
