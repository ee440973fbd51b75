#include "regex/subject_text.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/encoding.h"

namespace tarnwick {
namespace {

// The length of the run of ASCII bytes at `from`, eight bytes at a time: friend-list
// answers are hundreds of kilobytes of JSON.
size_t ascii_run(std::string_view text, size_t from) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  size_t i = from;
  uint64_t word = 0;
  while (i + 8 <= text.size() && (std::memcpy(&word, text.data() + i, 8), !(word & kHighBits))) {
    i += 8;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i - from;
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

}  // namespace

SubjectText make_subject_text(std::string_view whole) {
  SubjectText subject;
  const std::string_view text = up_to_zero(whole);
  if (text.size() >= UINT32_MAX) return subject;  // beyond what the offsets hold: no text
  subject.text = std::string(text);
  subject.units.reserve(text.size());
  const auto note_wide = [&](size_t end) {
    subject.wide_units.push_back(static_cast<uint32_t>(subject.units.size() - 1));
    subject.wide_ends.push_back(static_cast<uint32_t>(end));
  };
  for (size_t i = 0; i < text.size();) {
    const size_t run = ascii_run(text, i);
    append_ascii(subject.units, text.substr(i, run));
    i += run;
    if (i >= text.size()) break;
    char32_t cp = 0;
    const size_t n = utf8_sequence_length(text, i, &cp);
    if (n == 0) {
      subject.units.push_back(u'\uFFFD');
      note_wide(++i);
      continue;
    }
    i += n;
    if (cp >= 0x10000) {
      subject.units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      note_wide(i);
      subject.units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      subject.units.push_back(static_cast<char16_t>(cp));
    }
    note_wide(i);
  }
  return subject;
}

size_t SubjectText::byte_offset(size_t unit) const {
  // The last unit beyond ASCII in front of `unit`; the ASCII units since stand one byte each.
  const auto after = std::lower_bound(wide_units.begin(), wide_units.end(), unit);
  if (after == wide_units.begin()) return unit;
  const size_t k = static_cast<size_t>(after - wide_units.begin()) - 1;
  return wide_ends[k] + (unit - wide_units[k] - 1);
}

std::string SubjectText::slice(size_t begin, size_t end) const {
  if (begin >= end || end > units.size()) return {};
  const size_t byte_begin = byte_offset(begin);
  return text.substr(byte_begin, byte_offset(end) - byte_begin);
}

}  // namespace tarnwick
