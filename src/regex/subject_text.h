#pragma once
// A searched text in both forms: the UTF-16 units the engine matches over and the caller's
// UTF-8 bytes, with the byte offset of any unit.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct SubjectText {
  std::u16string units;
  std::string text;  // the caller's bytes, up to the first zero byte
  // The units beyond ASCII, in order: each one's index and the byte offset just behind its
  // character. A byte that begins no UTF-8 character is one unit (U+FFFD); a character
  // beyond the Basic Multilingual Plane is two, and its second unit stands behind it.
  std::vector<uint32_t> wide_units;
  std::vector<uint32_t> wide_ends;

  // The byte offset in `text` at which the text of unit `unit` (at most units.size())
  // begins.
  size_t byte_offset(size_t unit) const;
  // The bytes of units [begin, end).
  std::string slice(size_t begin, size_t end) const;
};

SubjectText make_subject_text(std::string_view text);

}  // namespace tarnwick
