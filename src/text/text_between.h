#pragma once
// Cutting values out of response texts between two fixed markers.

#include <string>
#include <string_view>

namespace tarnwick {

// The placeholder that stands for a double quote inside the markers of text_between.
inline constexpr std::string_view kQuotePlaceholder = "#引号";

// The text with every quote placeholder turned into a double quote.
std::string resolve_quote_placeholders(std::string_view text);

// Text after the first left marker (searched from start_pos) up to the next right marker
// behind it; empty when either is missing.
std::string text_between(std::string_view text, std::string_view left_marker,
                         std::string_view right_marker, int start_pos = 0,
                         bool ignore_case = false);

// Looser form: either marker may be empty. A non-zero drop_count first cuts that many bytes
// off the front of the caller's text, in the caller's own variable.
std::string text_slice(std::string& text, std::string_view left_marker,
                       std::string_view right_marker, int drop_count = 0);

}  // namespace tarnwick
