#pragma once
// A searched text in both forms: the UTF-16 units the engine matches over and the local
// text the caller reads back, with the offsets of the one found from the other where the
// two line up.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct SubjectText {
  std::u16string units;  // as local_to_utf16 gives them
  // `units` converted back to local text: the caller's own bytes when `mapped`.
  std::string local;
  // True when every unit below 128 stands in `local` as that byte and every other unit as
  // a two-byte character, in order. A unit's byte offset is then its index plus the number
  // of two-byte units in front of it, counted with one bit per unit in `wide_bits` and the
  // count before each 64-unit word in `wide_before`.
  bool mapped = false;
  std::vector<uint64_t> wide_bits;
  std::vector<uint32_t> wide_before;

  // The byte offset of unit `unit` (at most units.size()) in `local`; only when `mapped`.
  size_t byte_offset(size_t unit) const;
  // The byte offset in `local` at which the text of the units from `unit` on begins (at most
  // units.size()); also when not `mapped`.
  size_t local_offset(size_t unit) const;
  // The local text of units [begin, end).
  std::string local_slice(size_t begin, size_t end) const;
};

SubjectText make_subject_text(std::string_view local_text);

// The indexes of the units of `units` that stand as two bytes in `local`, when each unit
// below 128 stands as that same byte and each other unit as a two-byte character with a
// lead byte of 0x81 to 0xFE. Nothing otherwise: a unit that became "?", the one-byte euro
// sign, bytes left over.
std::optional<std::vector<uint32_t>> find_wide_units(std::u16string_view units,
                                                     std::string_view local);

}  // namespace tarnwick
