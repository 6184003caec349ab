#pragma once

#include "cli/command.h"
#include "toolkit/log.h"

#include <QString>
#include <QStringList>

class QTextStream;

// The command line of `ordalo`: with an option as its first argument the program makes no
// window and runs the shop list's runs (a decoration, a preview, a restore) or lists, the
// progress on standard error and the result on standard output, as text or one JSON document.
// Logins are checked, never made: a shop whose login has expired is the person's to log in
// again in the window.
namespace cli {

// Runs the command with the user's files in `dataFolder` (the shop list, the backups, the
// reports, the shops' locks); the exit code. Needs a QCoreApplication and the settings.
int execute(const Command& command, QTextStream& out, QTextStream& err,
            const QString& dataFolder = toolkit::userDataFolder());

// The arguments (without the program's name) read and run: bad arguments and --help answered,
// the settings checked, then execute().
int run(const QStringList& arguments, QTextStream& out, QTextStream& err,
        const QString& dataFolder = toolkit::userDataFolder());

// For main(): the process's standard output and error, the log started and the authorities of
// the settings trusted as the window's start does; the single instance is not claimed, so a
// window may run meanwhile (the shops' locks keep the two from writing to one shop at once).
int run(const QStringList& arguments);

} // namespace cli
