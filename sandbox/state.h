#pragma once

#include "sandbox/faults.h"
#include "sandbox/sandbox.h"
#include "sandbox/shopmodel.h"
#include "sandbox/signing.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

// What a running sandbox holds, shared by every server thread.
//
// The locking rule: `mutex` guards the model, the request log, the faults and the update
// offer. The dispatcher takes it once around the needs-checks and the handler of a route,
// so a handler never locks and never waits; only routes marked need::OwnLocking (pictures,
// which are slow to draw) run without it and lock for themselves. Options, addresses, the
// secret and the signing key are set before the servers start and only read afterwards.
namespace sandbox {

inline constexpr char kSessionCookie[] = "cookie2";

struct UpdateOffer
{
    QString version;
    QByteArray file;
    UpdateSignature signature = UpdateSignature::Valid;
    // A release that lists its files: name in the program folder and bytes, in order. Empty:
    // the entry names the one file above.
    QList<std::pair<QString, QByteArray>> files = {};
};

struct State
{
    Options options;
    Addresses at;
    QString appSecret;
    SigningKey key;
    std::atomic_bool stopping{false};

    mutable std::mutex mutex;
    std::condition_variable wake; // faults removed, or stopping

    ShopModel model;
    QList<LoggedRequest> log;
    qint64 nextSeq = 1;
    FaultList faults;
    std::optional<UpdateOffer> update;

    // Drawn pictures by path; their own lock, since they are drawn without `mutex`.
    std::mutex pictureMutex;
    QHash<QString, QByteArray> pictures;

    // Model, log, faults and update back to how a start leaves them (mutex held).
    void resetLocked()
    {
        log.clear();
        faults.clear();
        update.reset();
        model.seed(at, options.defaultAccounts, options.manyShops);
    }
};

} // namespace sandbox
