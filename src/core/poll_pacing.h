#pragma once
// The worker's pause between two poll cycles.

#include "core/config.h"

namespace tarnwick {

// How long the worker pauses after `failures` failed polls in a row (0: the last poll
// succeeded): the configured pause, stretched step by step up to the back-off limit, so a
// dead or garbling server is not asked ten times a second for ever.
int poll_pause_ms(const Config& config, int failures);

}  // namespace tarnwick
