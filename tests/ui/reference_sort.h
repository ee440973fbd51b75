#pragma once
// A direct transcription of the row-by-row insertion sort that sort_report_list must match:
// the keys kept as an array (each insertion moves the later keys), numbers converted afresh at
// every comparison, every cell read and written through the single-cell list operations.
// Slow on purpose; the tests compare the fast sort against it.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lists/report_list.h"
#include "lists/sort_keys.h"
#include "text/text_blanks.h"

namespace tarnwick::reference {

inline double key_number(const std::string& text, int mode) {
  return mode == 2 ? date_time_number(text) : leading_number(text);
}

// Byte by byte, which in UTF-8 is code point order, letters folded to lower case when case
// is ignored.
inline int compare_texts(const std::string& x, const std::string& k, bool case_sensitive) {
  std::size_t i = 0, j = 0;
  while (i < x.size() && j < k.size()) {
    auto code = [&](const std::string& s, std::size_t& pos) {
      const char c = case_sensitive ? s[pos] : ascii_lower(s[pos]);
      ++pos;
      return static_cast<unsigned char>(c);
    };
    unsigned a = code(x, i);
    unsigned b = code(k, j);
    if (a != b) return a < b ? -1 : 1;
  }
  if (i < x.size()) return 1;
  if (j < k.size()) return -1;
  return 0;
}

// 1-based position before which `x` belongs among `keys` (1-based in the description; the
// vector is 0-based).
inline int find_position(const std::vector<std::string>& keys, const std::string& x, int mode,
                         bool case_sensitive) {
  const int c = static_cast<int>(keys.size());
  if (c == 0) return 1;
  auto k = [&](int j) -> const std::string& { return keys[static_cast<std::size_t>(j - 1)]; };
  int lo = 1, hi = c;
  if (mode == 0 || mode == 2) {
    const double e = 0.0000001;
    auto d = [&](int j) { return key_number(x, mode) - key_number(k(j), mode); };
    if (d(c) >= -e) return c + 1;
    if (d(1) <= e) return 1;
    while (lo < hi - 1) {
      int mid = (lo + hi) / 2;
      if (std::fabs(d(mid)) <= e) {
        lo = mid;
        break;
      }
      if (d(mid) > e) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    return lo + 1;
  }
  auto s = [&](int j) { return compare_texts(x, k(j), case_sensitive); };
  if (s(c) >= 0) return c + 1;
  if (s(1) <= 0) return 1;
  while (lo < hi - 1) {
    int mid = (lo + hi) / 2;
    if (s(mid) == 0) {
      lo = mid;
      break;
    }
    if (s(mid) > 0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo + 1;
}

inline void sort_report_list(ReportList& list, int column, int mode = 0, bool case_sensitive = true,
                             bool ascending = true) {
  if (mode < 0 || mode > 3) mode = 1;
  std::int32_t marker = 0;
  int selected = list.selected_row();
  if (selected != -1) {
    if (list.get_row_value(selected) == 0) list.set_row_value(selected, 1);
    marker = list.get_row_value(selected);
  }
  const int n = list.row_count();
  std::vector<std::string> keys;
  std::vector<int> order;
  std::vector<std::int32_t> values;
  for (int r = 0; r < n; ++r) {
    const int i = r + 1;
    std::string key(trim_blanks(list.get_cell(r, column)));
    int p;
    if (mode == 3) {
      p = key != "假" ? 1 : i;
    } else {
      p = find_position(keys, key, mode, case_sensitive);
      keys.insert(keys.begin() + (p - 1), key);
    }
    order.insert(order.begin() + (p - 1), r);
    values.insert(values.begin() + (p - 1), list.get_row_value(r));
  }
  const int h = list.column_count();
  const int m = static_cast<int>(order.size());
  const int R = ascending ? -1 : m;
  auto source = [&](int k) { return static_cast<std::size_t>(std::abs(R - k) - 1); };
  std::vector<std::string> cells;
  for (int k = 0; k < m; ++k) {
    for (int c = 0; c < h; ++c) cells.push_back(list.get_cell(order[source(k)], c));
  }
  std::size_t next = 0;
  for (int k = 0; k < m; ++k) {
    for (int c = 0; c < h; ++c) {
      list.set_cell(k, c, cells[next++]);
      list.set_row_value(k, values[source(k)]);
    }
  }
  if (marker != 0) {
    for (int row = 0; row < list.row_count(); ++row) {
      if (list.get_row_value(row) == marker) {
        list.select_row(row);
        list.ensure_visible(row);
        break;
      }
    }
  }
}

}  // namespace tarnwick::reference
