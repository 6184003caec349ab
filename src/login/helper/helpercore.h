#pragma once

// The login helper's whole program but its main(): the login window, the check of a refused
// certificate and the messages of login/loginhelperprotocol.h. The shipped ordalo-login is
// this alone; the tests' entry runs the very same code and adds commands of its own through
// ExtraCommands, so what the tests drive is what the seller gets.

#include <QJsonObject>
#include <QString>

class QDialog;
class QWebEnginePage;

namespace loginhelper {

// Writes one message to the program, at once.
void sendToProgram(const QJsonObject& message);

// Messages beside the protocol's own, for an entry that is never shipped.
class ExtraCommands
{
public:
    virtual ~ExtraCommands() = default;
    // The login window and its page are made and about to load the first address; both live
    // until the helper ends.
    virtual void windowMade(QDialog& window, QWebEnginePage& page) = 0;
    // A message of a type the protocol does not have, in the order it came.
    virtual void handle(const QString& type, const QJsonObject& message) = 0;
};

// Runs the helper on the process's arguments and standard streams, and ends the process with
// its exit code. extra may be null: the protocol's messages alone.
[[noreturn]] void helperMain(int argc, char** argv, ExtraCommands* extra = nullptr);

} // namespace loginhelper
