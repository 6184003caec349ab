// ordalo-sandbox: every remote peer of Ordalo on loopback, until SIGINT or SIGTERM.
#include "sandbox/sandbox.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <pthread.h>

using namespace Qt::StringLiterals;
using sandbox::Service;

namespace {

// Enough for an agency's sale and a benchmark; each shop costs a few kilobytes.
constexpr int kMaxManyShops = 1000;

// The same name both registers each service's port option and reads it back, so every caller must
// build it this way.
QString portOption(Service s)
{
    return sandbox::serviceName(s) + u"-port"_s;
}

// Converts to the local 8-bit encoding and flushes at once, so the summary and the stop line reach
// a pipe or log file immediately instead of sitting in stdout's buffer.
void print(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    // Every thread started from here on inherits the mask, so only sigwait() below sees
    // SIGINT and SIGTERM and the sandbox can stop its servers in order.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Pictures are drawn with fonts, which need a GUI application; it never shows a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable above must be set before this constructor runs, since the application
    // chooses its platform plugin while it is being built.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"ordalo-sandbox"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Plays every remote peer of Ordalo on loopback addresses. See docs/sandbox.md."_s);
    parser.addHelpOption();
    // A default-constructed Options supplies only the default ports shown in each port option's
    // help text; the options actually used are built separately below.
    const sandbox::Options defaults;
    for (const Service s : sandbox::allServices())
        parser.addOption(
            {portOption(s),
             u"Port of the %1 service (default %2, 0: any free port)."_s.arg(sandbox::serviceName(s))
                 .arg(defaults.ports[static_cast<int>(s)]),
             u"port"_s});
    const QCommandLineOption anyPorts(u"any-ports"_s,
                                      u"Use free ports for every service not given a port."_s);
    const QCommandLineOption singleAddress(
        u"single-address"_s,
        u"Serve every peer on this one address (127.0.0.1, say) instead of one address per peer."_s,
        u"address"_s);
    const QCommandLineOption tls(
        u"tls"_s, u"Serve every peer over https, with a certificate authority made for this run."_s);
    const QCommandLineOption tlsDir(u"tls-dir"_s,
                                    u"Folder for the authority's certificate with --tls (default: a "
                                    u"temporary folder, removed at the end)."_s,
                                    u"path"_s);
    const QCommandLineOption writeIni(u"write-ini"_s, u"Write the ordalo.ini that reaches this sandbox."_s,
                                      u"path"_s);
    const QCommandLineOption appKey(u"app-key"_s, u"Open-API application key (default 12345678)."_s,
                                    u"key"_s);
    const QCommandLineOption appSecret(u"app-secret"_s, u"Open-API secret (default: a new one per run)."_s,
                                       u"hex"_s);
    const QCommandLineOption window(
        u"timestamp-window"_s,
        u"Seconds an open-API timestamp may differ from the clock; 0: any (default 600)."_s, u"seconds"_s,
        u"600"_s);
    const QCommandLineOption offerVersion(u"offer-update"_s,
                                          u"Offer a TOLV update with this version number."_s, u"version"_s);
    const QCommandLineOption updateFile(
        u"update-file"_s,
        u"The file the offered update serves; given more than once, a release that lists every file "
        "by its name (the names of the program folder)."_s,
        u"path"_s);
    const QCommandLineOption noControl(u"no-control"_s, u"Do not serve the /__sandbox/ control paths."_s);
    const QCommandLineOption shops(
        u"shops"_s,
        u"Add accounts shop1..shopN (passwords shop1123..), each with a shop: basic, professional offered "
        "the new template system, and professional switched, in turn (at most %1)."_s.arg(kMaxManyShops),
        u"n"_s, u"0"_s);
    parser.addOptions({anyPorts, singleAddress, tls, tlsDir, writeIni, appKey, appSecret, window,
                       offerVersion, updateFile, noControl, shops});
    // Exits the program itself on --help or on an unknown option, so everything after this runs
    // with parsed arguments.
    parser.process(app);

    sandbox::Options options;
    // Zeroing every port first still lets a port given for one service, applied in the loop below,
    // win over --any-ports.
    if (parser.isSet(anyPorts))
        options.ports.fill(0);
    if (parser.isSet(singleAddress))
        options.useSingleAddress(parser.value(singleAddress));
    options.tls = parser.isSet(tls);
    options.tlsFolder = parser.value(tlsDir);
    for (const Service s : sandbox::allServices()) {
        if (!parser.isSet(portOption(s)))
            continue;
        bool ok = false;
        const int port = parser.value(portOption(s)).toInt(&ok);
        // Port 0 is accepted and asks for any free port. A non-number or a value such as 70000
        // ends the program with exit code 2, the code used for every bad argument.
        if (!ok || port < 0 || port > 65535) {
            std::fprintf(stderr, "ordalo-sandbox: bad port for %s\n", qPrintable(sandbox::serviceName(s)));
            return 2;
        }
        options.ports[static_cast<int>(s)] = port;
    }
    if (parser.isSet(appKey))
        options.appKey = parser.value(appKey);
    if (parser.isSet(appSecret))
        options.appSecret = parser.value(appSecret);
    // The option has a default of 600, so a value is always present here.
    options.timestampWindowSeconds = parser.value(window).toInt();
    options.control = !parser.isSet(noControl);
    bool shopsOk = false;
    // The option defaults to 0, so the flag may be left out. "--shops 1001" or "--shops x" fails
    // the check and exits with 2.
    options.manyShops = parser.value(shops).toInt(&shopsOk);
    if (!shopsOk || options.manyShops < 0 || options.manyShops > kMaxManyShops) {
        std::fprintf(stderr, "ordalo-sandbox: --shops takes 0 to %d\n", kMaxManyShops);
        return 2;
    }

    QList<std::pair<QString, QByteArray>> updateFiles;
    // Update files are read only when --offer-update is given; --update-file on its own is
    // ignored. Each file is loaded whole before the sandbox starts, so an unreadable path stops
    // the program before any server runs.
    if (parser.isSet(offerVersion)) {
        for (const QString& path : parser.values(updateFile)) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "ordalo-sandbox: cannot read --update-file %s\n", qPrintable(path));
                return 2;
            }
            // Only the file name is kept, without its folder, matching the help text's release
            // that lists files by name.
            updateFiles.append({QFileInfo(path).fileName(), f.readAll()});
        }
        if (updateFiles.isEmpty()) {
            std::fprintf(stderr, "ordalo-sandbox: --offer-update needs a readable --update-file\n");
            return 2;
        }
    }

    sandbox::Sandbox box;
    if (!box.start(options)) {
        std::fprintf(stderr, "ordalo-sandbox: %s\n", qPrintable(box.errorText()));
        return 1;
    }
    // One file is offered as a single update of its bytes. Two or more become a release of named
    // files.
    if (updateFiles.size() == 1)
        box.offerUpdate(parser.value(offerVersion), updateFiles.first().second);
    else if (updateFiles.size() > 1)
        box.offerRelease(parser.value(offerVersion), updateFiles);
    // Written only after start succeeded; if the write fails, the running servers are stopped
    // before exiting with 1.
    if (parser.isSet(writeIni)) {
        QString error;
        if (!box.writeIni(parser.value(writeIni), &error)) {
            std::fprintf(stderr, "ordalo-sandbox: cannot write %s: %s\n", qPrintable(parser.value(writeIni)),
                         qPrintable(error));
            box.stop();
            return 1;
        }
    }

    QString summary = u"ordalo-sandbox is serving:\n"_s;
    for (const Service s : sandbox::allServices())
        summary += u"  %1  %2\n"_s.arg(sandbox::serviceName(s), -13).arg(box.baseUrl(s));
    summary +=
        u"Accounts (login / password): basic / basic123, pro / pro123, switched / switched123, noshop / noshop123\n"_s;
    if (options.tls)
        summary += u"Certificate authority of this run: %1\n"_s.arg(box.caFile());
    if (parser.isSet(writeIni))
        summary += u"Settings written to %1\n"_s.arg(parser.value(writeIni));
    summary += u"Stop with Ctrl+C.\n"_s;
    print(summary);

    int received = 0;
    // Blocks this thread until SIGINT or SIGTERM arrives. Because both are blocked in every
    // thread, they are consumed here instead of ending the process.
    sigwait(&stopSignals, &received);
    print(u"ordalo-sandbox: stopping\n"_s);
    box.stop();
    return 0;
}
