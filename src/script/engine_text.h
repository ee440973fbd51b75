#pragma once
// Texts crossing into and out of the script engine. Duktape keeps strings as CESU-8: each
// UTF-16 code unit on its own, so a character outside the BMP must arrive as two surrogate
// units for charCodeAt to see what a UTF-16 engine would.

#include <string>
#include <string_view>

namespace tarnwick {

// UTF-8 text (up to its first zero byte) to the engine's CESU-8 bytes.
std::string local_to_engine(std::string_view text);
// Engine string bytes (CESU-8, or Duktape's extended UTF-8 for code points past U+FFFF)
// back to UTF-8; cut at the first U+0000, malformed bytes come out as "?".
std::string engine_to_local(std::string_view bytes);

// The two halves, for callers that already hold UTF-16.
std::string utf16_to_cesu8(std::u16string_view units);
std::u16string engine_to_utf16(std::string_view bytes);

}  // namespace tarnwick
