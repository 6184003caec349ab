/*
 * Converts between Qt byte arrays and httplib's std::string bodies and builds the peers' answers.
 * These answers are GBK-encoded pages and XML, indented UTF-8 JSON, and the 404 page. It also
 * parses decimal fields strictly. XML and JSON text is put together by plain substitution of the
 * given strings.
 */
#include "sandbox/reply.h"

#include "sandbox/pages.h"
#include "sandbox/wire.h"

using namespace Qt::StringLiterals;

namespace sandbox {

std::string str(const QByteArray& b)
{
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

void sendGbk(httplib::Response& res, const QString& text, const char* type, int status)
{
    res.status = status;
    // The charset is appended to the given media type so that the client decodes the GBK bytes
    // correctly.
    res.set_content(str(toGbk(text)), std::string(type) + "; charset=GBK");
}

void sendJson(httplib::Response& res, const QJsonDocument& doc, int status)
{
    res.status = status;
    res.set_content(str(doc.toJson(QJsonDocument::Indented)), "application/json; charset=utf-8");
}

void sendNotFound(httplib::Response& res, const QString& message)
{
    sendGbk(res, messagePage(u"404"_s, message), "text/html", 404);
}

QString jsonAnswer(bool success, const QString& message)
{
    return u"{\"success\":%1,\"message\":\"%2\"}"_s.arg(success ? u"true"_s : u"false"_s, message);
}

QString xmlDocument(const QString& root, const QString& inner)
{
    return u"<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<%1>\r\n%2</%1>\r\n"_s.arg(root, inner);
}

QString element(const QString& name, const QString& value)
{
    return u"<%1>%2</%1>"_s.arg(name, value);
}

std::optional<qint64> number(const QByteArray& text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || text.isEmpty() || text.startsWith('+') || text.contains(' '))
        return std::nullopt;
    return v;
}

} // namespace sandbox
