#pragma once
// The sort keys of report-list sorting: how a cell text becomes a number in the numeric and
// date-time modes. Cells are trimmed of blanks first (trim_blanks), and text keys without
// letter case are folded with ascii_lower (both text/text_blanks.h).

#include <string>
#include <string_view>

namespace tarnwick {

// The decimal number at the start of the text: optional sign, digits, optional point and
// digits, optional exponent. Full-width digits, signs, point and exponent letter count as
// their ASCII forms. A text that does not begin with a number is 0; a number too large for a
// double is clamped to the largest finite one, so every key is finite.
double leading_number(std::string_view text);

// The date and time the text spells, as days since 1899-12-30 with the time of day as the
// fraction (dates before that day count below 0 in a plain line of days). Forms (full-width
// digits and separators allowed):
//   Y-M-D, Y/M/D, Y.M.D, Y年M月D日 (year of 1 to 4 digits)
//   H:M, H:M:S, H:M:S.fff (time of day; hours 0-23)
//   a date, blanks or "T", a time
// A time alone counts from day 0. Any other text, or a date or time out of range, is 0.
double date_time_number(std::string_view text);

}  // namespace tarnwick
