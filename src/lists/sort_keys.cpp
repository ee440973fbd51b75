#include "lists/sort_keys.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <optional>

#include "text/text_blanks.h"
#include "text/utf8_chars.h"

namespace tarnwick {

namespace {

// The full-width forms of ASCII 0x21..0x7E lie at U+FF01..U+FF5E.
constexpr char32_t kFirstWideAscii = 0xFF01;
constexpr char32_t kLastWideAscii = 0xFF5E;
constexpr char32_t kWideAsciiOffset = 0xFF01 - 0x21;

bool is_blank_at(std::string_view text, std::size_t pos, std::size_t length) {
  return text.substr(pos, length) == " " || text.substr(pos, length) == kIdeographicSpace;
}

// The ASCII form of the character at `pos` when it is ASCII or a full-width form of one of
// `allowed`; 0 otherwise. `length` receives the character's byte length.
char ascii_form(std::string_view text, std::size_t pos, std::string_view allowed,
                std::size_t& length) {
  length = utf8_char_length(text, pos);
  char c = text[pos];
  if (length > 1) {
    char32_t cp = 0;
    utf8_sequence_length(text, pos, &cp);
    if (cp < kFirstWideAscii || cp > kLastWideAscii) return 0;
    c = static_cast<char>(cp - kWideAsciiOffset);
  }
  return allowed.find(c) != std::string_view::npos ? c : 0;
}

// The characters of `text` from its start, in ASCII form, as long as each is in `allowed`.
std::string ascii_prefix(std::string_view text, std::string_view allowed) {
  std::string out;
  for (std::size_t pos = 0, length = 0; pos < text.size(); pos += length) {
    char c = ascii_form(text, pos, allowed, length);
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap_year(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

// A reader over the ASCII form of a date-time text.
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;

  bool done() const { return pos >= text.size(); }
  // Up to `max_digits` digits, at least one.
  std::optional<int> number(int max_digits) {
    int value = 0;
    int count = 0;
    while (pos < text.size() && is_digit(text[pos]) && count < max_digits) {
      value = value * 10 + (text[pos] - '0');
      ++pos;
      ++count;
    }
    if (count == 0) return std::nullopt;
    return value;
  }
  bool take(std::string_view s) {
    if (text.substr(pos, s.size()) != s) return false;
    pos += s.size();
    return true;
  }
};

std::optional<double> parse_time(Cursor& in) {
  auto hour = in.number(2);
  if (!hour || !in.take(":")) return std::nullopt;
  auto minute = in.number(2);
  if (!minute) return std::nullopt;
  double second = 0;
  if (in.take(":")) {
    auto whole = in.number(2);
    if (!whole) return std::nullopt;
    second = *whole;
    if (in.take(".")) {
      double scale = 0.1;
      bool any = false;
      while (!in.done() && is_digit(in.text[in.pos])) {
        second += (in.text[in.pos++] - '0') * scale;
        scale /= 10;
        any = true;
      }
      if (!any) return std::nullopt;
    }
  }
  if (*hour > 23 || *minute > 59 || second >= 60) return std::nullopt;
  return (*hour * 3600.0 + *minute * 60.0 + second) / 86400.0;
}

std::optional<double> parse_date(Cursor& in) {
  auto year = in.number(4);
  if (!year) return std::nullopt;
  std::optional<int> month;
  std::optional<int> day;
  const std::string_view kYear = "年", kMonth = "月", kDay = "日";
  if (in.take(kYear)) {
    month = in.number(2);
    if (!month || !in.take(kMonth)) return std::nullopt;
    day = in.number(2);
    if (!day || !in.take(kDay)) return std::nullopt;
  } else {
    if (in.done()) return std::nullopt;
    const char sep = in.text[in.pos];
    if (sep != '-' && sep != '/' && sep != '.') return std::nullopt;
    ++in.pos;
    month = in.number(2);
    if (!month || in.done() || in.text[in.pos] != sep) return std::nullopt;
    ++in.pos;
    day = in.number(2);
    if (!day) return std::nullopt;
  }
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) {
    return std::nullopt;
  }
  static const std::int64_t kBase = days_from_civil(1899, 12, 30);
  return static_cast<double>(
      days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) - kBase);
}

}  // namespace

double leading_number(std::string_view text) {
  // Plain digits, the keys of every list of the program, need no conversion.
  if (!text.empty() && text.size() <= 15) {
    std::int64_t value = 0;
    std::size_t pos = 0;
    while (pos < text.size() && is_digit(text[pos])) value = value * 10 + (text[pos++] - '0');
    if (pos == text.size()) return static_cast<double>(value);
  }
  const std::string ascii = ascii_prefix(text, "0123456789+-.eE");
  std::size_t pos = 0;
  bool negative = false;
  if (pos < ascii.size() && (ascii[pos] == '+' || ascii[pos] == '-')) {
    negative = ascii[pos] == '-';
    ++pos;
  }
  const std::size_t mantissa = pos;
  std::size_t digits = 0;
  while (pos < ascii.size() && is_digit(ascii[pos])) ++pos, ++digits;
  if (pos < ascii.size() && ascii[pos] == '.') {
    ++pos;
    while (pos < ascii.size() && is_digit(ascii[pos])) ++pos, ++digits;
  }
  if (digits == 0) return 0;
  std::size_t end = pos;
  if (pos < ascii.size() && (ascii[pos] == 'e' || ascii[pos] == 'E')) {
    std::size_t exp = pos + 1;
    if (exp < ascii.size() && (ascii[exp] == '+' || ascii[exp] == '-')) ++exp;
    if (exp < ascii.size() && is_digit(ascii[exp])) {
      while (exp < ascii.size() && is_digit(ascii[exp])) ++exp;
      end = exp;
    }
  }
  // strtod in the "C" locale rather than std::from_chars: the library's from_chars for
  // doubles is what would map the maths library into the process for two calls, and the
  // text is already checked to be digits, one point and an exponent, so both read it alike
  // (and round alike). The locale of the windows (a decimal comma) does not apply to it.
  static const locale_t kPlainLocale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string number(ascii, mantissa, end - mantissa);
  char* stop = nullptr;
  errno = 0;
  double value = ::strtod_l(number.c_str(), &stop, kPlainLocale);
  if (stop == number.c_str()) {
    value = 0;
  } else if (errno == ERANGE && value > DBL_MAX) {
    value = DBL_MAX;
  }
  return negative ? -value : value;
}

double date_time_number(std::string_view text) {
  // The ASCII form of the whole text; a character with none makes it no date.
  std::string ascii;
  const std::string_view kAllowed = "0123456789-/.: T";
  for (std::size_t pos = 0, length = 0; pos < text.size(); pos += length) {
    char c = ascii_form(text, pos, kAllowed, length);
    if (c != 0) {
      ascii.push_back(c);
    } else if (is_blank_at(text, pos, length)) {
      ascii.push_back(' ');
    } else {
      ascii.append(text.substr(pos, length));  // 年 月 日 stay as they are
    }
  }
  Cursor in{ascii};
  double days = 0;
  if (auto date = parse_date(in)) {
    days = *date;
    if (in.done()) return days;
    bool separated = false;
    while (!in.done() && (in.text[in.pos] == ' ' || in.text[in.pos] == 'T')) {
      ++in.pos;
      separated = true;
    }
    if (!separated) return 0;
  } else {
    in.pos = 0;
  }
  auto time = parse_time(in);
  if (!time || !in.done()) return 0;
  return days + *time;
}

}  // namespace tarnwick
