#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <httplib.h>
#include <optional>
#include <string>

// Small helpers every peer answers with.
namespace sandbox {

std::string str(const QByteArray& b);
QByteArray bytes(const std::string& s);

void sendGbk(httplib::Response& res, const QString& text, const char* type = "text/html", int status = 200);
void sendJson(httplib::Response& res, const QJsonDocument& doc, int status = 200);
// The 404 page, with a line saying what was not found.
void sendNotFound(httplib::Response& res, const QString& message);

// {"success":…,"message":"…"}, the shop administration's answer to a change.
QString jsonAnswer(bool success, const QString& message);
// The template service's and update feed's GB2312 XML.
QString xmlDocument(const QString& root, const QString& inner);
QString element(const QString& name, const QString& value);

// A plain decimal number, as the peers accept one in a field; nothing otherwise.
std::optional<qint64> number(const QByteArray& text);

} // namespace sandbox
