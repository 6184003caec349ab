#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Whether a certificate chain that the browser engine refused was issued for `host` by one of
// the authorities in caFile (PEM), as the settings name for tests and private deployments, and
// is valid now. chain is DER, the peer's own certificate first. False at any doubt: an empty
// file name, a file that does not read, a chain that does not parse.
bool issuedByConfiguredAuthority(const QList<QByteArray>& chain, const QString& host, const QString& caFile);
