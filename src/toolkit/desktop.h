#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace toolkit {

// Hands an address to the desktop's browser without waiting. Only http and https addresses
// are handed over, with what a strict parser refuses encoded (net::webAddress); anything else
// is dropped. Returns whether it was handed over.
bool openInBrowser(const QString& address);

// Tests record the addresses instead of starting a browser.
void setBrowserOpenerForTesting(std::function<void(const QUrl&)> opener); // empty: real desktop

} // namespace toolkit
