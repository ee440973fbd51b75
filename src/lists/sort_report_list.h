#pragma once
// Puts the rows of a report list in order by the texts of one column, keeping each row whole
// and the selected row selected.

#include "lists/report_list.h"

namespace tarnwick {

enum SortMode : int {
  kSortNumeric = 0,
  kSortText = 1,
  kSortDateTime = 2,
  kSortTrueFalse = 3,  // rows not "假" first (latest first), then the "假" rows in order
};

// Numeric, text or date-time keys give an ascending order in which equal keys land exactly
// where placing the rows one at a time by bisection puts them (see sort_order.h); `ascending`
// false reverses the whole result. A mode outside 0..3 sorts as text; `case_sensitive`
// matters to text keys only. When a row is selected and its value is 0, its value becomes 1;
// afterwards the first row holding the selected row's value is selected and scrolled into
// view. Returns the milliseconds the call took.
int sort_report_list(ReportList& list, int column, int mode = kSortNumeric,
                     bool case_sensitive = true, bool ascending = true);

}  // namespace tarnwick
