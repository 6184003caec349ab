#include "shell/global.h"

#include "download/update.h"
#include "shell/formmain.h"
#include "shell/startup.h"
#include "toolkit/messagebox.h"
#include "toolkit/programfolder.h"
#include "ui_formmain.h"

#include <QApplication>

int Main()
{
    shell::initResources();
    QApplication::setWindowIcon(FormMain::windowIconSet());

    const QString failure = shell::unpackSkinFiles(toolkit::programFolder());
    if (!failure.isEmpty()) {
        toolkit::MessageBox::show(nullptr, failure, FormMain::caption(), toolkit::MessageBox::Critical);
        return 1;
    }

    FormMain form;
    CheckForUpdate(form);
    form.Load();
    form.show();
    return QApplication::exec();
}

void CheckForUpdate(FormMain& form)
{
    // The updater lives with the window: the download ends while the event loop runs.
    auto* updater = new Updater(
        &form, form.ui().Preview, form.ui().ZxProgress, [&form] { form.closeByProgram(); }, &form);
    // Disabling the window is its first use, so it loads first.
    QObject::connect(updater, &Updater::stateChanged, &form, [&form](Updater::State state) {
        if (state == Updater::State::Downloading)
            form.Load();
    });
    updater->CheckForUpdate();
}
