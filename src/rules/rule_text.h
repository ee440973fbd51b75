#pragma once
// word.ini's bytes as the rule file works on them, in whichever encoding the file was saved:
// GBK (code page 936, every new file's), UTF-8 with or without a byte-order mark, or UTF-16
// LE or BE with its mark. The profile text is kept in a charset the profile reader scans
// directly (GBK, or UTF-8 for the Unicode encodings), so that an edit changes only the lines
// it touches and the write gives every other byte back in the file's encoding. Keywords and
// replies cross into and out of it as UTF-8.

#include <optional>
#include <string>
#include <string_view>

#include "rules/profile_file.h"

namespace tarnwick {

enum class RuleEncoding {
  kGbk,      // code page 936, no mark
  kUtf8,     // UTF-8 without a mark
  kUtf8Bom,  // UTF-8 after EF BB BF
  kUtf16Le,  // UTF-16 LE after FF FE
  kUtf16Be,  // UTF-16 BE after FE FF
  kUnknown,  // no mark, and NUL bytes as UTF-16 without a mark has them: neither read nor written
};

enum class RuleFileState {
  kRead,        // the text is the file's
  kMissing,     // no file: an empty text
  kNotRegular,  // a folder, FIFO, device or socket named word.ini: not read
  kUnreadable,  // it could not be opened or read
};

struct RuleText {
  std::string text;  // the profile text, without the byte-order mark
  RuleEncoding encoding = RuleEncoding::kGbk;
  // UTF-16: a last byte that makes no whole unit, given back after the text on a write.
  std::string odd_byte;
  RuleFileState state = RuleFileState::kMissing;
};

// The encoding of a file's bytes: a mark decides; without one, bytes that are valid UTF-8
// throughout and hold a sequence of three or four bytes are UTF-8, and a text of which a
// quarter or more are NUL bytes is unknown (UTF-16 saved without a mark); everything else is
// GBK. GBK text with its key "回复内容" is never valid UTF-8; short texts of two-byte pairs
// can be, and are left to GBK.
RuleEncoding detect_rule_encoding(std::string_view bytes);

// The file's bytes as a rule text (state kRead). UTF-16 units come out as UTF-8, an unpaired
// surrogate in the generalised three-byte form, so that encoding gives the same units back.
// An unknown encoding keeps the bytes as they are; nothing is read from them.
RuleText decode_rule_bytes(std::string_view bytes);
// The bytes to store for `rules`, mark included (none for GBK).
std::string encode_rule_bytes(const RuleText& rules);

ProfileCharset rule_charset(RuleEncoding encoding);

// UTF-8 text in the charset of the rule text, or nullopt when the encoding cannot hold it
// (a character GBK lacks, bytes that are no UTF-8, an unknown encoding).
std::optional<std::string> to_rule_charset(std::string_view utf8, RuleEncoding encoding);
// A name or value of the rule text as UTF-8, ending at its first NUL.
std::string from_rule_charset(std::string_view text, RuleEncoding encoding);

// The GBK rule text as UTF-8 with a mark, every line and byte kept as its character; nullopt
// when it holds bytes that are no GBK character (they could not be kept).
std::optional<RuleText> rule_text_as_utf8(const RuleText& rules);

}  // namespace tarnwick
