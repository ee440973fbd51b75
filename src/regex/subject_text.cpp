#include "regex/subject_text.h"

#include "text/encoding.h"

namespace tarnwick {

std::vector<uint32_t> map_units_to_bytes(std::u16string_view units, std::string_view local) {
  if (local.size() > UINT32_MAX) return {};
  std::vector<uint32_t> map;
  map.reserve(units.size() + 1);
  size_t at = 0;
  for (char16_t unit : units) {
    map.push_back(static_cast<uint32_t>(at));
    if (at >= local.size()) return {};
    const unsigned char byte = static_cast<unsigned char>(local[at]);
    if (unit < 0x80) {
      if (byte != unit) return {};
      at += 1;
    } else {
      if (byte < 0x81 || byte > 0xFE || at + 1 >= local.size()) return {};
      at += 2;
    }
  }
  if (at != local.size()) return {};
  map.push_back(static_cast<uint32_t>(at));
  return map;
}

SubjectText make_subject_text(std::string_view local_text) {
  SubjectText subject;
  subject.units = local_to_utf16(local_text);
  subject.local = utf16_to_local(subject.units);
  subject.unit_to_byte = map_units_to_bytes(subject.units, subject.local);
  return subject;
}

std::string SubjectText::local_slice(size_t begin, size_t end) const {
  if (begin >= end || end > units.size()) return {};
  if (!unit_to_byte.empty()) {
    return local.substr(unit_to_byte[begin], unit_to_byte[end] - unit_to_byte[begin]);
  }
  return utf16_to_local(std::u16string_view(units).substr(begin, end - begin));
}

}  // namespace tarnwick
