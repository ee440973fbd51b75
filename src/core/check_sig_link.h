#pragma once
// Which check_sig links the login follows. The link comes inside the login server's answer
// and is requested with the login cookies, so only the service's own hosts may get it.

#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "http/web_request.h"

namespace tarnwick {

// The check_sig link as it is to be requested, or nothing when it may not be. The link is
// read once, by the request engine's own URL parser (which refuses user information,
// backslashes and any authority a reader could take for another host); the host of that
// reading must pass check_sig_host_allowed, and the URL returned is that reading, so the
// request goes to exactly the host that was checked.
std::optional<std::string> check_sig_request_url(std::string_view link, const Config& config,
                                                 HttpEngine& engine);

// True when `host` (lower-cased, as the parser gives it) is one of the configured hosts of
// the service's roles, or a name under the login host's last two labels (for the usual
// login host, any host ending in ".qq.com"). An IPv4 or IPv6 address counts only when it
// is itself a configured host.
bool check_sig_host_allowed(std::string_view host, const Config& config);

}  // namespace tarnwick
