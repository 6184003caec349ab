#pragma once

// The messages between the program and its login helper ("ordalo-login", the one program of
// ours that links the browser engine). One JSON object a line, UTF-8, on the helper's standard
// input and output; every object names its "type". Header-only, so both sides read the same
// rules without sharing compiled code.
//
// helper -> program                       program -> helper
//   hello  {version}                        start  {version, address, caFile, profile,
//   shown  {}                                       cookies: [Set-Cookie text]}
//   loaded {address}   a page loaded        read   {}  read the page just reported
//   page   {address, text, token|null}      resume {}  no capture: keep waiting
//   cookie {set, cookie}                    close  {}  the login is done: close the window
//   alive  {}          every second         raise  {}  the seller clicked the held window
//                                           cookie {set, cookie}
// The helper ends when its window closes or its input ends.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <optional>

namespace loginhelper {

// Raised whenever a message changes, so that a helper of another release is refused.
inline constexpr int kProtocolVersion = 1;

inline QByteArray encode(const QJsonObject& message)
{
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

inline QJsonObject message(const QString& type, QJsonObject fields = {})
{
    fields.insert(QStringLiteral("type"), type);
    return fields;
}

// Nothing for a line that is no JSON object with a type.
inline std::optional<QJsonObject> decode(const QByteArray& line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed());
    if (!document.isObject() || !document.object().value(QStringLiteral("type")).isString())
        return std::nullopt;
    return document.object();
}

// Whether a decoded message is one the helper sends, with the fields its type carries. Only
// these show that the helper works: one that writes anything else, however often, does not.
inline bool isHelperMessage(const QJsonObject& m)
{
    const QString type = m.value(QStringLiteral("type")).toString();
    const auto has = [&m](const char* field, QJsonValue::Type kind) {
        return m.value(QLatin1StringView(field)).type() == kind;
    };
    if (type == QLatin1StringView("hello"))
        return has("version", QJsonValue::Double);
    if (type == QLatin1StringView("shown") || type == QLatin1StringView("alive"))
        return true;
    if (type == QLatin1StringView("loaded"))
        return has("address", QJsonValue::String);
    if (type == QLatin1StringView("page"))
        return has("address", QJsonValue::String) && has("text", QJsonValue::String) &&
               (has("token", QJsonValue::String) || has("token", QJsonValue::Null));
    if (type == QLatin1StringView("cookie"))
        return has("set", QJsonValue::Bool) && has("cookie", QJsonValue::String);
    return false;
}

inline QString cookieText(const QNetworkCookie& cookie)
{
    return QString::fromLatin1(cookie.toRawForm(QNetworkCookie::Full));
}

inline std::optional<QNetworkCookie> cookieFromText(const QString& text)
{
    const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(text.toLatin1());
    if (parsed.size() != 1)
        return std::nullopt;
    return parsed.first();
}

} // namespace loginhelper
