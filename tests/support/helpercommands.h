#pragma once

// Whether a login helper answers the tests' commands (tests/support/loginhelpertestentry.cpp):
// the shipped one must not. Seen from outside, as the program sees it: the helper is started
// on a page of its own, and once that page has loaded it is asked to grab its window and to
// run a script, then to close. What it says meanwhile is heard until it ends.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QUrl>

namespace testsupport {

struct HelperHearing
{
    bool ended = false; // on its own after "close"
    int exitCode = -1;  // -1 when it crashed or never ended
    QStringList heard;  // the type of each message, in order
    QString failure;    // why it went no further, for the test's message
};

// folder: an empty folder for the page and the browser profile.
inline HelperHearing askTestCommands(const QString& helper, const QString& folder)
{
    using namespace Qt::StringLiterals;
    HelperHearing h;
    const QString page = folder + u"/page.html"_s;
    QFile file(page);
    if (!file.open(QIODevice::WriteOnly) || file.write("<html><body>a page</body></html>") < 0) {
        h.failure = u"the page was not written"_s;
        return h;
    }
    file.close();

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    int version = -1;
    const auto hear = [&] {
        while (process.canReadLine()) {
            const QJsonObject m = QJsonDocument::fromJson(process.readLine()).object();
            const QString type = m.value(u"type"_s).toString();
            h.heard << type;
            if (type == "hello"_L1)
                version = m.value(u"version"_s).toInt();
        }
    };
    const auto say = [&](const QJsonObject& m) {
        process.write(QJsonDocument(m).toJson(QJsonDocument::Compact) + '\n');
    };
    const auto heardOrGone = [&](const QString& type) {
        return QTest::qWaitFor(
                   [&] {
                       hear();
                       return h.heard.contains(type) || process.state() == QProcess::NotRunning;
                   },
                   60000) &&
               h.heard.contains(type);
    };

    process.start(helper, {});
    if (!process.waitForStarted(60000)) {
        h.failure = process.errorString();
        return h;
    }
    // The start answers the version the helper greets with: the protocol's own messages work.
    if (!heardOrGone(u"hello"_s)) {
        h.failure = u"no hello"_s;
        return h;
    }
    say({{u"type"_s, u"start"_s},
         {u"version"_s, version},
         {u"address"_s, QUrl::fromLocalFile(page).toString()},
         {u"caFile"_s, QString()},
         {u"profile"_s, folder + u"/profile"_s},
         {u"cookies"_s, QJsonArray()}});
    if (!heardOrGone(u"loaded"_s)) {
        h.failure = u"the page did not load"_s;
        return h;
    }
    // A grab is answered at once, before the next message is read: were it heard, its answer
    // would come before the helper ends.
    say({{u"type"_s, u"grab"_s}});
    say({{u"type"_s, u"script"_s}, {u"id"_s, 1}, {u"code"_s, u"1"_s}});
    say({{u"type"_s, u"close"_s}});
    h.ended = process.waitForFinished(60000);
    hear();
    if (h.ended && process.exitStatus() == QProcess::NormalExit)
        h.exitCode = process.exitCode();
    if (!h.ended)
        h.failure = u"it did not end after close"_s;
    return h;
}

} // namespace testsupport
