#pragma once
// The JSON value of a frame, read straight from the connection's receive buffer. The
// library's own parser holds every text twice more on its way to the value (its token and
// its record of the raw input), so a long text, the bulk of a large frame, is decoded here
// from the frame into its value instead, with the same checks; long runs of blanks between
// values are passed over the same way. A long echo text at the top level is checked and
// left empty: no call of the bot's has one, and it would only be held beside the frame.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::onebot {

// Deeper frames are refused before they are parsed (no real frame nests past a dozen).
inline constexpr int kMaxJsonDepth = 64;

// The bot's echoes are short texts; a longer one answers none of its calls.
inline constexpr std::size_t kLongestEcho = 64;

// Texts longer than this (in the frame, escapes included) are decoded here.
inline constexpr std::size_t kLongJsonText = 4096;

// The value, or nullopt when the text is no JSON text or nests too deep. `long_text` is
// kLongJsonText but for tests, which set it low to have every text decoded here.
std::optional<nlohmann::json> parse_frame_json(std::string_view utf8,
                                               std::size_t long_text = kLongJsonText);

// The contents of a JSON text (between its quotes) decoded as the library's parser does:
// escapes, surrogate pairs, UTF-8 without overlong forms or surrogates, no control bytes.
// False for anything the parser refuses. `out` null: checked only.
bool decode_json_text(std::string_view raw, std::string* out);

}  // namespace tarnwick::onebot
