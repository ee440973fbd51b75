#pragma once
// A searched text in both forms: the UTF-16 units the engine matches over and the local
// text the caller reads back, with a map between their offsets where one exists.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct SubjectText {
  std::u16string units;
  std::string local;  // `units` converted back to local text
  // Byte offset in `local` of every unit, plus one entry for the end; empty when the two
  // do not line up unit for character.
  std::vector<uint32_t> unit_to_byte;

  // The local text of units [begin, end).
  std::string local_slice(size_t begin, size_t end) const;
};

SubjectText make_subject_text(std::string_view local_text);

// The map of SubjectText::unit_to_byte. It holds only when every unit below 128 stands as
// that same byte and every other unit as a two-byte character with a lead byte of 0x81 to
// 0xFE; anything else (a unit that became "?", the one-byte euro sign) gives the empty map.
std::vector<uint32_t> map_units_to_bytes(std::u16string_view units, std::string_view local);

}  // namespace tarnwick
