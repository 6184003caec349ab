// The login helper's output as the program reads it (login/loginhelperprotocol.h): one JSON
// object a line, and the cookies the browser reports in them.
#include "fuzzsupport.h"
#include "targets.h"

#include "login/loginhelperprotocol.h"

using namespace Qt::StringLiterals;

void fuzzHelperMessage(const uint8_t* data, size_t size)
{
    const QByteArray output = fuzz::bytes(data, size);
    for (const QByteArray& line : output.split('\n')) {
        const std::optional<QJsonObject> m = loginhelper::decode(line + '\n');
        if (!m)
            continue;
        fuzz::check(m->value(u"type"_s).isString(), "a message without its type");
        // A message read and sent on stays one line and reads back as itself.
        const QByteArray sent = loginhelper::encode(*m);
        fuzz::check(sent.endsWith('\n') && sent.count('\n') == 1, "a message sent on as more than one line");
        fuzz::check(loginhelper::decode(sent) == m, "a message sent on reads back otherwise");

        m->value(u"version"_s).toInt();
        m->value(u"set"_s).toBool();
        m->value(u"address"_s).toString();
        m->value(u"text"_s).toString();
        m->value(u"token"_s).toString();
        const QString cookieText = m->value(u"cookie"_s).toString();
        const std::optional<QNetworkCookie> cookie = loginhelper::cookieFromText(cookieText);
        if (!cookie)
            continue;
        // The cookie the jar takes is the one it sends back to the browser: same name, domain,
        // path and value.
        const std::optional<QNetworkCookie> back =
            loginhelper::cookieFromText(loginhelper::cookieText(*cookie));
        fuzz::check(back.has_value() && back->hasSameIdentifier(*cookie) && back->value() == cookie->value(),
                    "a cookie sent back to the browser reads back otherwise");
    }
}

ORDALO_FUZZ_TARGET(fuzzHelperMessage)
