#include "shell/global.h"

#include "shell/formmain.h"
#include "shell/startup.h"
#include "toolkit/messagebox.h"
#include "toolkit/programfolder.h"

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
    // The self-update check comes here: read the feed and, for a newer build, disable the
    // window (form.Load() runs first) and start the "Update" read in form's Preview pane.
    Q_UNUSED(form)
}
