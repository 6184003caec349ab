#include "shell/global.h"

#include "decoration/decorator.h"
#include "download/update.h"
#include "net/transfer.h"
#include "shell/formmain.h"
#include "shell/startup.h"
#include "toolkit/log.h"
#include "toolkit/messagebox.h"
#include "toolkit/programfolder.h"
#include "toolkit/settings.h"
#include "toolkit/singleinstance.h"
#include "ui_formmain.h"

#include <QApplication>

int Main()
{
    // Before anything is written: a second copy in the folder would share its files.
    toolkit::SingleInstance instance(toolkit::programFolder());
    if (instance.claim() == toolkit::SingleInstance::Claim::OtherShown)
        return 0;

    toolkit::startLog();
    qCInfo(lcShell).noquote() << "started" << QCoreApplication::applicationFilePath();
    // Before any request: https peers are checked against the authorities the settings name.
    net::setTrustedCaFile(toolkit::settings().caFilePath());
    shell::initResources();
    QApplication::setWindowIcon(FormMain::windowIconSet());

    // Without its settings the program would reach the compiled-in loopback ports, where
    // anything may listen: it says what is missing and opens nothing.
    if (const QString problem = toolkit::settingsStartProblem(); !problem.isEmpty()) {
        qCCritical(lcShell).noquote() << "no usable settings:" << problem;
        toolkit::MessageBox::show(nullptr, problem, FormMain::caption(), toolkit::MessageBox::Critical);
        return 1;
    }

    const QString failure = shell::unpackSkinFiles(toolkit::programFolder());
    if (!failure.isEmpty()) {
        qCCritical(lcShell).noquote() << "start-up failed:" << failure;
        toolkit::MessageBox::show(nullptr, failure, FormMain::caption(), toolkit::MessageBox::Critical);
        return 1;
    }

    FormMain form;
    QObject::connect(&instance, &toolkit::SingleInstance::showRequested, &form,
                     [&form] { BringToFront(form); });
    // The window shows before any answer: the catalogue's reads and the update check run in
    // the background, at the same time, and each fills its part when it arrives.
    form.Load();
    form.show();
    StartUpdateCheck(form);
    return QApplication::exec();
}

void BringToFront(QWidget& window)
{
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

Updater* StartUpdateCheck(FormMain& form, std::chrono::milliseconds holdLimit)
{
    // The updater lives with the window: the download ends while the event loop runs.
    auto* updater = new Updater(
        &form, form.ui().Preview, form.ui().ZxProgress, [&form] { form.closeByProgram(); }, &form);
    // Disabling the window is its first use, so it loads first.
    QObject::connect(updater, &Updater::stateChanged, &form, [&form](Updater::State state) {
        if (state == Updater::State::Downloading)
            form.Load();
    });
    updater->setHold([&form](bool held) { form.holdInputs(held); }, holdLimit);
    updater->setBusy([&form] { return form.decorating(); });
    // Once the click that ran the decoration has returned, with its messages shown.
    QObject::connect(&form.decorator(), &Decorator::runFinished, updater, &Updater::resumeDeferred,
                     Qt::QueuedConnection);
    QObject::connect(&form, &FormMain::scheduledRunFinished, updater, &Updater::resumeDeferred,
                     Qt::QueuedConnection);
    updater->startCheck();
    return updater;
}
