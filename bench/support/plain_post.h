#pragma once
// The floor clients' request: a plain libcurl POST on an easy handle of its own (so on a new
// connection, as the bot's engine makes every request), certificate checked like the bot's.

#include <string>

namespace tarnwick::bench {

// The answer's body; empty when the request failed.
std::string plain_post(const std::string& url, const std::string& body, const std::string& cookies,
                       const std::string& ca_file);

}  // namespace tarnwick::bench
