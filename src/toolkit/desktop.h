#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace toolkit {

// Hands an address to the desktop's browser without waiting. Only http and https addresses
// are handed over, with what a strict parser refuses encoded (net::webAddress); anything else
// is dropped. Returns whether it was handed over and the desktop took it.
bool openInBrowser(const QString& address);

// A link the seller clicked: opened, or a message box saying that it could not be, with the
// address to copy.
void openLink(QWidget* parent, const QString& address);
QString linkFailureText(const QString& address);

// A file of the program's own (a report) in the program the desktop opens it with, or a
// message box that names the file when it cannot be.
void openFile(QWidget* parent, const QString& path);

// Tests stand in for the desktop: the opener gets each address and says whether it was taken
// (false, as a desktop without a browser). Empty: the real desktop.
void setBrowserOpenerForTesting(std::function<bool(const QUrl&)> opener);

} // namespace toolkit
