#include "regex/subject_text.h"

#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/encoding.h"

namespace tarnwick {
namespace {

// Checks that `units` line up with `local` (see find_wide_units) and appends the indexes
// of the two-byte ones, counted from `first_unit`, to `wide`.
bool collect_wide_units(std::u16string_view units, std::string_view local, size_t first_unit,
                        std::vector<uint32_t>& wide) {
  size_t at = 0;
  for (size_t u = 0; u < units.size(); ++u) {
    if (at >= local.size()) return false;
    const unsigned char byte = static_cast<unsigned char>(local[at]);
    if (units[u] < 0x80) {
      if (byte != units[u]) return false;
      at += 1;
    } else {
      if (byte < 0x81 || byte > 0xFE || at + 1 >= local.size()) return false;
      wide.push_back(static_cast<uint32_t>(first_unit + u));
      at += 2;
    }
  }
  return at == local.size();
}

// std::popcount becomes a library call without -mpopcnt; this sits on every group read.
constexpr unsigned count_bits(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
}

bool is_ascii(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}

// Ends of the runs of bytes of 0x40 and above that hold a byte of 0x80 or more: the only
// parts of a text that need the code-page conversion.
std::vector<std::pair<size_t, size_t>> find_wide_runs(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> runs;
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  for (size_t i = 0; i < text.size(); ++i) {
    // Eight ASCII bytes at a time: friend-list answers are hundreds of kilobytes of JSON.
    uint64_t word = 0;
    while (i + 8 <= text.size() && (std::memcpy(&word, text.data() + i, 8), !(word & kHighBits))) {
      i += 8;
    }
    if (i >= text.size()) break;
    if (is_ascii(text[i])) continue;
    size_t begin = i;
    while (begin > 0 && static_cast<unsigned char>(text[begin - 1]) >= 0x40) --begin;
    if (!runs.empty() && begin < runs.back().second) begin = runs.back().second;
    size_t end = i;
    while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x40) ++end;
    runs.emplace_back(begin, end);
    i = end;
  }
  return runs;
}

void append_ascii(std::u16string& units, std::string_view ascii) {
  const size_t old = units.size();
  units.resize(old + ascii.size());
  char16_t* out = units.data() + old;
  size_t k = 0;
#if defined(__SSE2__)
  // GCC does not vectorise this widening at -O2, and it touches every byte of an answer.
  const __m128i zero = _mm_setzero_si128();
  for (; k + 16 <= ascii.size(); k += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ascii.data() + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 8), _mm_unpackhi_epi8(bytes, zero));
  }
#endif
  for (; k < ascii.size(); ++k) out[k] = static_cast<unsigned char>(ascii[k]);
}

void index_wide_units(SubjectText& subject, const std::vector<uint32_t>& wide) {
  const size_t words = subject.units.size() / 64 + 1;
  subject.wide_bits.assign(words, 0);
  subject.wide_before.assign(words, 0);
  for (uint32_t u : wide) subject.wide_bits[u / 64] |= uint64_t{1} << (u % 64);
  uint32_t count = 0;
  for (size_t w = 0; w < words; ++w) {
    subject.wide_before[w] = count;
    count += static_cast<uint32_t>(count_bits(subject.wide_bits[w]));
  }
}

void map_by_round_trip(SubjectText& subject) {
  subject.local = utf16_to_local(subject.units);
  const std::optional<std::vector<uint32_t>> wide = find_wide_units(subject.units, subject.local);
  subject.mapped = wide.has_value();
  if (wide) index_wide_units(subject, *wide);
}

}  // namespace

std::optional<std::vector<uint32_t>> find_wide_units(std::u16string_view units,
                                                     std::string_view local) {
  std::vector<uint32_t> wide;
  if (local.size() >= UINT32_MAX || !collect_wide_units(units, local, 0, wide)) return std::nullopt;
  return wide;
}

SubjectText make_subject_text(std::string_view local_text) {
  const std::string_view text = up_to_zero(local_text);
  SubjectText subject;
  if (text.size() >= UINT32_MAX) {
    subject.units = local_to_utf16(text);
    map_by_round_trip(subject);
    return subject;
  }
  // Answers are mostly ASCII. Only the runs of bytes of 0x40 and above that hold wide
  // characters go through the code-page conversion. A byte below 0x40 is never the second
  // byte of a character, so the conversion of the whole text stands at a character there
  // too and the pieces give the same units. All runs go through in one call, joined by line
  // feeds, which no run can produce.
  const std::vector<std::pair<size_t, size_t>> runs = find_wide_runs(text);
  std::string joined;
  for (const auto& [begin, end] : runs) {
    joined.append(text.substr(begin, end - begin));
    joined += '\n';
  }
  const std::u16string converted = local_to_utf16(joined);

  subject.units.reserve(text.size());
  std::vector<uint32_t> wide;
  bool mapped = true;
  size_t done = 0;        // bytes of `text`
  size_t next_piece = 0;  // units of `converted`
  for (const auto& [begin, end] : runs) {
    append_ascii(subject.units, text.substr(done, begin - done));
    size_t piece_end = converted.find(u'\n', next_piece);
    if (piece_end == std::u16string::npos) piece_end = converted.size();
    const std::u16string_view piece(converted.data() + next_piece, piece_end - next_piece);
    next_piece = piece_end + 1;
    if (mapped) {
      mapped =
          collect_wide_units(piece, text.substr(begin, end - begin), subject.units.size(), wide);
    }
    subject.units.append(piece);
    done = end;
  }
  append_ascii(subject.units, text.substr(done));

  if (mapped) {
    // Every character stands where its unit says, so the caller's own bytes are the text
    // that the units convert back to.
    subject.local = std::string(text);
    subject.mapped = true;
    index_wide_units(subject, wide);
  } else {
    map_by_round_trip(subject);
  }
  return subject;
}

size_t SubjectText::byte_offset(size_t unit) const {
  const size_t word = unit / 64;
  const uint64_t below = wide_bits[word] & ((uint64_t{1} << (unit % 64)) - 1);
  return unit + wide_before[word] + static_cast<size_t>(count_bits(below));
}

size_t SubjectText::local_offset(size_t unit) const {
  if (mapped) return byte_offset(unit);
  // Conversion goes character by character, so the units in front convert to the bytes in
  // front.
  return utf16_to_local(std::u16string_view(units).substr(0, unit)).size();
}

std::string SubjectText::local_slice(size_t begin, size_t end) const {
  if (begin >= end || end > units.size()) return {};
  if (!mapped) return utf16_to_local(std::u16string_view(units).substr(begin, end - begin));
  const size_t byte_begin = byte_offset(begin);
  return local.substr(byte_begin, byte_offset(end) - byte_begin);
}

}  // namespace tarnwick
