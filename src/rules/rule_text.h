#pragma once
// word.ini's bytes as the rule file works on them, in whichever encoding the file was saved:
// code page 936 (the program's own, and every new file's), UTF-8 with or without a byte-order
// mark, or UTF-16 LE with its mark. The profile text is kept in a charset the profile reader
// scans directly (local text, or UTF-8 for both Unicode encodings), so that an edit changes
// only the lines it touches and the write gives every other byte back in the file's encoding.
// Keywords and replies cross into and out of it as local text.

#include <optional>
#include <string>
#include <string_view>

#include "rules/profile_file.h"

namespace tarnwick {

enum class RuleEncoding {
  kLocal,    // code page 936, no mark
  kUtf8,     // UTF-8 without a mark
  kUtf8Bom,  // UTF-8 after EF BB BF
  kUtf16Le,  // UTF-16 LE after FF FE
};

enum class RuleFileState {
  kRead,        // the text is the file's
  kMissing,     // no file: an empty text
  kNotRegular,  // a folder, FIFO, device or socket named word.ini: not read
  kUnreadable,  // it could not be opened or read
};

struct RuleText {
  std::string text;  // the profile text, without the byte-order mark
  RuleEncoding encoding = RuleEncoding::kLocal;
  // UTF-16: a last byte that makes no whole unit, given back after the text on a write.
  std::string odd_byte;
  RuleFileState state = RuleFileState::kMissing;
};

// The encoding of a file's bytes: a mark decides; without one, bytes that are valid UTF-8
// throughout and hold a sequence of three or four bytes are UTF-8; everything else is local
// text. Code page 936 text with its key "回复内容" is never valid UTF-8; short texts of
// two-byte pairs can be, and are left to code page 936.
RuleEncoding detect_rule_encoding(std::string_view bytes);

// The file's bytes as a rule text (state kRead). UTF-16 units come out as UTF-8, an unpaired
// surrogate in the generalised three-byte form, so that encoding gives the same units back.
RuleText decode_rule_bytes(std::string_view bytes);
// The bytes to store for `rules`, mark included (none for an empty local text).
std::string encode_rule_bytes(const RuleText& rules);

ProfileCharset rule_charset(RuleEncoding encoding);

// A local text in the charset of the rule text, or nullopt when it would not come back as the
// same local text (bytes that are no code page 936 character).
std::optional<std::string> local_to_rule_charset(std::string_view local, RuleEncoding encoding);
// A name or value of the rule text as local text, ending at its first NUL as local text does.
std::string rule_charset_to_local(std::string_view text, RuleEncoding encoding);

}  // namespace tarnwick
