#pragma once
// Applying an injected fault to one request.

#include <httplib.h>

#include "sim/sim_state.h"

namespace tarnwick::sim {

// Carries out `fault` for a request. Returns true when the fault is the whole answer (empty
// body, closed connection, garbage, HTTP 500); false when the request goes on to its normal
// answer afterwards (slow, QR expiry).
bool apply_fault(const Fault& fault, SimState& state, httplib::Response& res);

}  // namespace tarnwick::sim
