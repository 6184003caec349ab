#pragma once

#include "sandbox/dispatch.h"

// The route tables, one per service, and the control paths. Each lives in the file of
// its peer (peer_*.cpp, control.cpp).
namespace sandbox {

const Peer& templateApiPeer();
const Peer& templateWebPeer();
const Peer& updateFeedPeer();
const Peer& loginPeer();
const Peer& storePeer();
const Peer& shopAdminPeer();
const Peer& openApiPeer();
const Peer& frontPeer();
const Peer& controlPeer(); // /__sandbox/...

// need::Signature: the open API's own checks of a call, answering its error when one fails.
bool openApiCallValid(const State& state, const Request& request, httplib::Response& res);

} // namespace sandbox
