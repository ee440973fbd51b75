#pragma once
// The text work around a request: the request header block that is sent, the agent, the
// cookies a response sets, and the header lines in the form libcurl takes them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Used when the caller's header lines name no agent.
inline constexpr std::string_view kDefaultAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; QOVIL; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";

// The caller's lines completed with the default lines that they lack (Referer: the URL,
// Accept, Accept-Language, Content-Type), then the jar's Cookie line when the jar is not
// empty. Lines are joined by CR LF, with none after the last.
std::string build_header_block(std::string_view caller_lines, std::string_view url,
                               std::string_view jar_text);

// The agent a request is sent with: the value of the caller's User-Agent line, or the
// default agent when the lines name none or name one with an empty value.
std::string request_agent(std::string_view caller_lines);

// The cookies that the Set-Cookie lines of a raw response header block set, as
// "name=value" entries joined by "; ", attributes dropped.
std::string capture_cookies(std::string_view raw_headers);

// The header block as libcurl's header list: one entry per line, User-Agent lines left to
// the agent option, an empty value written "Name;" (libcurl drops "Name:"), and removals of
// the lines libcurl would otherwise add itself (Accept, Expect, Content-Type). Empty when a
// line holds a bare CR, LF or zero byte, which would split it on the wire.
std::optional<std::vector<std::string>> curl_header_lines(std::string_view block);

}  // namespace tarnwick
