#pragma once
// Which check_sig links the login follows. The link comes inside the login server's answer
// and is requested with the login cookies, so only the service's own hosts may get it.

#include <string_view>

#include "core/config.h"

namespace tarnwick {

// True when `link` is an http or https URL whose host is one of the configured hosts of
// the service's roles, or a name under the login host's last two labels (for the usual
// login host, any host ending in ".qq.com"). A link with user information before its host
// ("https://qq.com@elsewhere/") is refused.
bool check_sig_link_allowed(std::string_view link, const Config& config);

}  // namespace tarnwick
