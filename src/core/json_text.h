#pragma once
// The little JSON the protocol needs: writing a local text as a JSON string's contents, and
// reading one JSON string out of a UTF-8 response.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// The contents of a JSON string (without the enclosing quotes) for a UTF-8 text: double
// quote, backslash and control characters are escaped, every other byte is copied. A text
// without such characters comes back unchanged.
std::string json_escape(std::string_view local_text);

struct JsonString {
  std::string utf8;  // the decoded value
  std::size_t end;   // index just behind the closing quote
};

// Reads the JSON string whose contents begin at `start` (just behind its opening quote) in
// the UTF-8 text: up to the closing quote, with the escapes \" \\ \/ \b \f \n \r \t and
// \uXXXX (surrogate pairs joined; a lone surrogate becomes U+FFFD) decoded. No closing quote
// or a broken \u escape: no value.
std::optional<JsonString> read_json_string(std::string_view utf8, std::size_t start);

}  // namespace tarnwick
