#pragma once

// The reads that a backup sends before a decoration's first write (docs/backup.md), for tests
// that look at what the decoration itself sent.
#include "sandbox/sandbox.h"

#include <QList>

namespace testsupport {

inline bool isBackupRead(const sandbox::LoggedRequest& r)
{
    const QByteArray path = r.path();
    return r.method == "GET" && (path == "/layout.htm" || path == "/widget/moduleForm.htm" ||
                                 path == "/template/customStyle.htm" || path == "/router/rest");
}

// The requests from the first one that is not such a read on: for a shop whose decoration
// begins with a write (every shop but one still offered the template switch).
inline QList<sandbox::LoggedRequest> afterBackupReads(const QList<sandbox::LoggedRequest>& requests)
{
    qsizetype first = 0;
    while (first < requests.size() && isBackupRead(requests.at(first)))
        ++first;
    return requests.mid(first);
}

} // namespace testsupport
