/*
 * Tests the program's start: unpacking the skin engine and default skin into the program folder,
 * choosing and attaching a skin, and the whole Main() run on failure, on unusable settings, on a
 * normal start and on a second start. Each test gets a fresh program folder from init(), and
 * cleanup() deletes it. The application style sheet is cleared before and after each test, because
 * attaching a skin sets it for the whole application and later tests compare it. Main() runs
 * against scoped overrides for the program folder, settings, log folder and message-box answers,
 * so no real folder or dialog is touched.
 */
#include "shell/formmain.h"
#include "shell/global.h"
#include "shell/startup.h"
#include "support/overrides.h"
#include "support/testserver.h"
#include "toolkit/messagebox.h"
#include "toolkit/singleinstance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;
using toolkit::MessageBox;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one; the tests check !isEmpty() where that difference matters.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A QVERIFY or QCOMPARE failing here returns only from this helper; the test is marked failed but
// the caller's next line still runs.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    // A new temporary folder for every test, so each starts with an empty program folder.
    void init()
    {
        QVERIFY(m_dir.emplace().isValid());
        m_folder = m_dir->path();
        qApp->setStyleSheet(QString());
    }

    // Resetting the optional deletes the folder and everything the test left in it.
    void cleanup()
    {
        qApp->setStyleSheet(QString());
        m_dir.reset();
    }

    void freshFolderGetsEngineAndDefaultSkin()
    {
        // An empty string means success; on failure the string names the path that blocked it.
        QCOMPARE(shell::unpackSkinFiles(m_folder), QString());

        // The unpacked engine must be byte for byte the one the build produced.
        const QByteArray engine = readAll(m_folder + "/SkinH.so"_L1);
        QVERIFY(!engine.isEmpty());
        QCOMPARE(engine, readAll(QStringLiteral(ORDALO_BUILT_SKIN_ENGINE)));
        QVERIFY(QFileInfo(m_folder + "/Skin"_L1).isDir());
        const QByteArray skin = readAll(m_folder + "/Skin/enjoy.she"_L1);
        QVERIFY(!skin.isEmpty());
        QCOMPARE(skin, readAll(QStringLiteral(ORDALO_DEFAULT_SKIN)));
        // The Skin folder holds the default skin and nothing else, hidden entries included.
        QCOMPARE(
            QDir(m_folder + "/Skin"_L1).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{u"enjoy.she"_s});
        // The skin to attach is the one plain file now in the folder.
        QCOMPARE(shell::skinFileToAttach(m_folder), m_folder + "/Skin/enjoy.she"_L1);

        // A second start finds everything in place and changes nothing.
        QCOMPARE(shell::unpackSkinFiles(m_folder), QString());
        QCOMPARE(readAll(m_folder + "/Skin/enjoy.she"_L1), skin);
    }

    // An engine already present is kept even when its bytes differ from the built one, while the
    // missing skin is still written.
    void existingEngineIsNeverRewritten()
    {
        writeFile(m_folder + "/SkinH.so"_L1, "an older engine");
        QCOMPARE(shell::unpackSkinFiles(m_folder), QString());
        QCOMPARE(readAll(m_folder + "/SkinH.so"_L1), QByteArray("an older engine"));
        QVERIFY(QFile::exists(m_folder + "/Skin/enjoy.she"_L1));
    }

    // File names with another skin's extension, another extension or none; each counts as a skin
    // already in place.
    void anyPlainFileBlocksTheDefaultSkin_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("another skin") << u"blue.she"_s;
        QTest::newRow("a picture") << u"logo.png"_s;
        QTest::newRow("no extension") << u"README"_s;
    }

    // Any plain file in Skin stops the default skin from being written, and that file is the one
    // chosen to attach.
    void anyPlainFileBlocksTheDefaultSkin()
    {
        QFETCH(QString, name);
        QVERIFY(QDir(m_folder).mkdir(u"Skin"_s));
        writeFile(m_folder + "/Skin/"_L1 + name, "x");

        QCOMPARE(shell::unpackSkinFiles(m_folder), QString());
        QVERIFY(!QFile::exists(m_folder + "/Skin/enjoy.she"_L1));
        QCOMPARE(shell::skinFileToAttach(m_folder), m_folder + "/Skin/"_L1 + name);
    }

    // Hidden files, subfolders and a named pipe are not plain files; the pipe row exists only on
    // Unix, where mkfifo is available.
    void hiddenFilesAndFoldersCountAsEmpty_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<bool>("pipe");
        QTest::newRow("hidden file") << QStringList{u".hidden.she"_s} << QStringList() << false;
        QTest::newRow("folder") << QStringList() << QStringList{u"old"_s} << false;
        QTest::newRow("both") << QStringList{u".x"_s} << QStringList{u"a"_s, u"b.she"_s} << false;
#ifdef Q_OS_UNIX
        QTest::newRow("named pipe") << QStringList() << QStringList() << true;
#endif
    }

    void hiddenFilesAndFoldersCountAsEmpty()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(bool, pipe);
        const QString skinFolder = m_folder + "/Skin"_L1;
        QVERIFY(QDir(m_folder).mkdir(u"Skin"_s));
        for (const QString& f : files)
            writeFile(skinFolder + u'/' + f, "x");
        for (const QString& d : folders)
            QVERIFY(QDir(skinFolder).mkdir(d));
#ifdef Q_OS_UNIX
        // mkfifo returns 0 on success; 0600 makes the pipe owner-only.
        if (pipe)
            QCOMPARE(::mkfifo(QFile::encodeName(skinFolder + "/fifo"_L1).constData(), 0600), 0);
#else
        // Keeps the fetched column used on platforms that have no pipe row.
        Q_UNUSED(pipe)
#endif
        QCOMPARE(shell::listPlainFiles(skinFolder), QStringList());

        QCOMPARE(shell::unpackSkinFiles(m_folder), QString());
        QCOMPARE(readAll(skinFolder + "/enjoy.she"_L1), readAll(QStringLiteral(ORDALO_DEFAULT_SKIN)));
        QCOMPARE(shell::skinFileToAttach(m_folder), skinFolder + "/enjoy.she"_L1);
    }

    // A file named Skin blocks only the skin folder, so the engine is already written; a folder
    // named like the engine fails first and nothing else is written, which shows the engine is
    // unpacked before the skin.
    void failureNamesItAndKeepsWhatWasWritten_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<bool>("engineWritten");
        QTest::newRow("a file named Skin") << u"Skin"_s << true;
        QTest::newRow("a folder named like the engine") << u"SkinH.so"_s << false;
    }

    void failureNamesItAndKeepsWhatWasWritten()
    {
        QFETCH(QString, blocker);
        QFETCH(bool, engineWritten);
        if (blocker == "Skin"_L1)
            writeFile(m_folder + "/Skin"_L1, "not a folder");
        else
            QVERIFY(QDir(m_folder).mkdir(blocker));

        const QString failure = shell::unpackSkinFiles(m_folder);
        // The message carries the blocking path with native separators, as a user would type it.
        QVERIFY(failure.contains(QDir::toNativeSeparators(m_folder + u'/' + blocker)));
        QCOMPARE(QFileInfo(m_folder + "/SkinH.so"_L1).isFile(), engineWritten);
        if (engineWritten)
            QCOMPARE(readAll(m_folder + "/SkinH.so"_L1), readAll(QStringLiteral(ORDALO_BUILT_SKIN_ENGINE)));
        // No temporary file is left behind either.
        QStringList expected{u"Skin"_s, u"SkinH.so"_s};
        // When the engine fails, only the blocker remains: no Skin folder and no temporary file.
        if (!engineWritten)
            expected = QStringList{blocker};
        // Sorted so the comparison does not depend on the order the listing returns.
        QStringList present =
            QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        present.sort();
        QCOMPARE(present, expected);
    }

    // The same blocked skin folder, now through the whole start: Main() must report it once and
    // show no window.
    void startUpFailureShowsOneErrorBoxAndNoWindow()
    {
        writeFile(m_folder + "/Skin"_L1, "not a folder");
        const testsupport::ScopedProgramFolder folder(m_folder);
        const testsupport::ScopedSettings settings(toolkit::Settings::defaults());
        QTemporaryDir logs;
        const testsupport::ScopedLogFolder logFolder(logs.path());
        // The critical box is answered at once with Ok instead of waiting for a click.
        const testsupport::ScopedMessageBoxAnswer answers(MessageBox::AnswerOk);

        // Main() returns 1 when the start fails.
        QCOMPARE(Main(), 1);
        // The seller's call for help finds the cause in the log.
        const QByteArray log = readAll(logs.filePath(toolkit::logFileName()));
        QVERIFY2(log.contains("C ordalo.shell: start-up failed: "), log.constData());
        QVERIFY(log.contains(QDir::toNativeSeparators(m_folder + "/Skin"_L1).toUtf8()));

        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, MessageBox::Critical);
        QCOMPARE(shown[0].buttons, MessageBox::Ok);
        QVERIFY(shown[0].text.contains(QDir::toNativeSeparators(m_folder + "/Skin"_L1)));
        // No main window was created, not even a hidden one.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<FormMain*>(w));
        // The engine written before the failure is left in place.
        QVERIFY(QFileInfo(m_folder + "/SkinH.so"_L1).isFile());
    }

    // Without its settings file the program names the file and where it goes, writes nothing,
    // shows no window and sends no request: the compiled-in addresses are never reached.
    void settingsThatCannotBeUsedStopTheStart_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QString>("says");
        QTest::newRow("no file") << QByteArray() << u"找不到设置文件"_s;
        // The explicit length of 12 is needed because the bytes hold zeros, which would end a
        // plain C string early.
        QTest::newRow("UTF-16 without its mark") << QByteArray("[\0E\0n\0d\0]\0\n\0", 12) << u"UTF-8"_s;
    }
    void settingsThatCannotBeUsedStopTheStart()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, says);
        const QString ini = m_folder + "/ordalo.ini"_L1;
        // An empty row writes nothing, so the settings file is missing.
        if (!content.isEmpty())
            writeFile(ini, content);
        const testsupport::ScopedProgramFolder folder(m_folder);
        const testsupport::ScopedMessageBoxAnswer answers(MessageBox::AnswerOk);
        QTemporaryDir logs;
        const testsupport::ScopedLogFolder logFolder(logs.path());

        QCOMPARE(Main(), 1);

        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, MessageBox::Critical);
        QVERIFY2(shown[0].text.contains(QDir::toNativeSeparators(ini)), qPrintable(shown[0].text));
        QVERIFY2(shown[0].text.contains(says), qPrintable(shown[0].text));
        QVERIFY(shown[0].text.contains(u"docs/configuration.md"_s));
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<FormMain*>(w));
        // No skin was written; the lock of the single copy may stay behind.
        QStringList present =
            QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The single-instance lock is taken before the settings are read, so it may remain.
        present.removeAll(u"ordalo.lock"_s);
        // Only the test's own settings file may remain; the program wrote no skin or engine.
        QCOMPARE(present, content.isEmpty() ? QStringList() : QStringList{u"ordalo.ini"_s});
        const QByteArray log = readAll(logs.filePath(toolkit::logFileName()));
        QVERIFY2(log.contains("C ordalo.shell: no usable settings: "), log.constData());
        QVERIFY2(!log.contains(" ordalo.net: "), log.constData()); // not one request was made
    }

    // A full start against a local server, with every address in the settings pointed at it.
    void startUpShowsTheSkinnedWindow()
    {
        const testsupport::ScopedProgramFolder folder(m_folder);
        // Every service answers with nothing: no update, and the window shows with empty panes.
        TestServer peer;
        // Any GET path gets an empty body, so no update is offered and every pane loads empty.
        peer.server.Get(
            ".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/html"); });
        peer.start();
        testsupport::ScopedSettings scoped(toolkit::Settings::defaults());
        toolkit::Settings& settings = scoped.settings();
        settings.templateServiceHost = peer.hostAndPort();
        settings.templateServiceApiPort = peer.port();
        settings.updateFeedHost = peer.hostAndPort();
        // Any question would be answered No; the test later checks that none was shown.
        const testsupport::ScopedMessageBoxAnswer answers(MessageBox::AnswerNo);
        QTemporaryDir logs;
        const testsupport::ScopedLogFolder logFolder(logs.path());

        // The window shows at once; it closes once the update check has answered.
        bool sawWindow = false;
        // Main() runs the event loop until the window closes, so this timer, firing every 10 ms
        // inside that loop, finds the main window once it is visible and no longer holding input,
        // records whether it loaded, and closes it the program's way so Main() returns.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* form = qobject_cast<FormMain*>(w);
                if (form && form->isVisible() && !form->inputsHeld()) {
                    poll.stop();
                    sawWindow = form->isLoaded();
                    form->closeByProgram();
                }
            }
        });
        poll.start(10);
        QCOMPARE(Main(), 0);

        QVERIFY(sawWindow);
        QVERIFY(MessageBox::takeShown().isEmpty()); // the program's own close does not ask
        // The application style is exactly the default skin's bytes, so the unpacked skin was
        // attached.
        QCOMPARE(qApp->styleSheet().toUtf8(), readAll(QStringLiteral(ORDALO_DEFAULT_SKIN)));
        QVERIFY(QFile::exists(m_folder + "/Skin/enjoy.she"_L1));
        // The start begins the log, owner-only, with the update check's request in it.
        const QString logPath = logs.filePath(toolkit::logFileName());
        const QByteArray log = readAll(logPath);
        QVERIFY2(log.contains(" I ordalo.shell: started "), log.constData());
        QVERIFY(
            log.contains(" I ordalo.net: GET " + peer.hostAndPort().toUtf8() + "/api/sys/subsys.asp 200 "));
        // All group and other permission bits must be clear: the log is readable and writable by
        // its owner only.
        QCOMPARE(QFileInfo(logPath).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                     QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
    }

    // A second start from the folder of a running copy brings that copy's window forward and
    // ends at once, before it writes anything or shows a window of its own.
    void secondStartBringsTheRunningCopyForward()
    {
        const testsupport::ScopedProgramFolder folder(m_folder);
        // The running copy answers from a thread with an event loop of its own, as another
        // process would, while Main() waits for its answer.
        QThread running;
        // Created on this thread, then moved, so its slots and claim run in the other thread as
        // another process's would.
        auto* first = new toolkit::SingleInstance(m_folder);
        first->moveToThread(&running);
        std::atomic<int> requests = 0;
        // DirectConnection runs the counter in the running copy's thread; the atomic makes it safe
        // to read from the test thread.
        connect(
            first, &toolkit::SingleInstance::showRequested, first, [&] { ++requests; }, Qt::DirectConnection);
        running.start();
        toolkit::SingleInstance::Claim claim{};
        // BlockingQueuedConnection runs claim() in the running copy's thread and waits for its
        // result.
        QMetaObject::invokeMethod(
            first, [&] { claim = first->claim(); }, Qt::BlockingQueuedConnection);
        // Deletes the running copy in its own thread before that thread stops; being a guard, it
        // also runs when a check below fails and returns early.
        const auto stop = qScopeGuard([&] {
            QMetaObject::invokeMethod(
                first, [first] { delete first; }, Qt::BlockingQueuedConnection);
            running.quit();
            running.wait();
        });
        // Sole means this copy holds the folder, so Main() must find it already running.
        QCOMPARE(claim, toolkit::SingleInstance::Claim::Sole);

        // The second start returns 0 after asking the running copy to show.
        QCOMPARE(Main(), 0);

        // Exactly one show request reached the running copy.
        QCOMPARE(requests.load(), 1);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<FormMain*>(w));
        QVERIFY(MessageBox::takeShown().isEmpty());
        // Nothing but the lock exists in the folder: no engine, skin or log was written.
        QCOMPARE(QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"ordalo.lock"_s});
    }

    void bringToFrontRestoresAMinimisedWindow()
    {
        QWidget window;
        window.showMinimized();
        QVERIFY(window.isMinimized());
        // A minimised window must come back visible and no longer minimised.
        BringToFront(window);
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
    }

    // The Windows executable's icon holds the window's pictures, each embedded whole.
    void windowsIconHoldsTheWindowsPictures()
    {
        // Registers the compiled resources so the :/icon pictures can be read below.
        shell::initResources();
        const QByteArray ico = readAll(QStringLiteral(ORDALO_WINDOWS_ICON));
        // Both readers are little-endian: u16 joins two bytes, u32 joins two u16 values.
        const auto u16 = [&](qsizetype at) { return int(quint8(ico[at])) | int(quint8(ico[at + 1])) << 8; };
        const auto u32 = [&](qsizetype at) { return qsizetype(u16(at)) | qsizetype(u16(at + 2)) << 16; };
        QVERIFY(ico.size() > 6);
        QCOMPARE(u16(0), 0);
        QCOMPARE(u16(2), 1); // an icon, not a cursor
        // Three pictures, matching the three sizes the loop checks.
        QCOMPARE(u16(4), 3);
        int index = 0;
        for (const int size : {16, 32, 48}) {
            // Each directory entry is 16 bytes after the 6-byte header, so the 48-pixel entry
            // (index 2) starts at byte 38; bytes 0 and 1 hold width and height, bytes 8 and 12 the
            // picture's size and offset.
            const qsizetype entry = 6 + 16 * index++;
            QCOMPARE(int(quint8(ico[entry])), size);
            QCOMPARE(int(quint8(ico[entry + 1])), size);
            const QByteArray png = readAll(u":/icon/ordalo-%1.png"_s.arg(size));
            QCOMPARE(u32(entry + 8), png.size());
            // The picture stored at that offset must be the whole PNG, unchanged.
            QCOMPARE(ico.mid(u32(entry + 12), png.size()), png);
        }
    }

    void skinIsAttachedFromTheFirstPlainFile()
    {
        QCOMPARE(shell::unpackSkinFiles(m_folder), QString());
        // With engine and skin unpacked, attaching succeeds and sets the style from the first
        // plain file.
        QVERIFY(shell::attachSkin(m_folder));
        QCOMPARE(qApp->styleSheet().toUtf8(), readAll(QStringLiteral(ORDALO_DEFAULT_SKIN)));
    }

    // Each row breaks one part after a good unpack: engine missing, engine not a library, skin not
    // a style sheet, or skin folder emptied.
    void brokenEngineOrSkinKeepsThePlainLook_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("no engine") << u"no engine"_s;
        QTest::newRow("engine is no library") << u"garbage engine"_s;
        QTest::newRow("skin is no style sheet") << u"binary skin"_s;
        QTest::newRow("skin folder emptied after start") << u"emptied"_s;
    }

    void brokenEngineOrSkinKeepsThePlainLook()
    {
        QFETCH(QString, setup);
        QCOMPARE(shell::unpackSkinFiles(m_folder), QString());
        if (setup == "no engine"_L1) {
            QVERIFY(QFile::remove(m_folder + "/SkinH.so"_L1));
        } else if (setup == "garbage engine"_L1) {
            QVERIFY(QFile::remove(m_folder + "/SkinH.so"_L1));
            // Removed first so the new bytes replace the engine rather than add to it.
            writeFile(m_folder + "/SkinH.so"_L1, "MZ but not a library");
        } else if (setup == "binary skin"_L1) {
            QVERIFY(QFile::remove(m_folder + "/Skin/enjoy.she"_L1));
            // The default skin is replaced by a binary file, which is then the first plain file.
            writeFile(m_folder + "/Skin/a.png"_L1, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        } else {
            QVERIFY(QFile::remove(m_folder + "/Skin/enjoy.she"_L1));
            // With no plain file left, the path to attach is the folder itself with no file name.
            QCOMPARE(shell::skinFileToAttach(m_folder), m_folder + "/Skin/"_L1);
        }

        // Attaching fails and leaves the application style empty, the plain look.
        QVERIFY(!shell::attachSkin(m_folder));
        QCOMPARE(qApp->styleSheet(), QString());
        // Only the engine rows leave the default skin in place; the other rows removed it.
        QVERIFY(!QFile::exists(m_folder + "/Skin/enjoy.she"_L1) || setup == "no engine"_L1 ||
                setup == "garbage engine"_L1);
    }

private:
    // Optional so init() can make a new folder and cleanup() can delete it before the next test.
    std::optional<QTemporaryDir> m_dir;
    QString m_folder;
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
