#include "core/event_rows.h"

#include <algorithm>

#include "lists/sort_report_list.h"

namespace tarnwick {

void add_event_rows(WindowOps& ui, std::int64_t& last_number, int limit,
                    const std::vector<EventRow>& rows) {
  if (rows.empty()) return;
  ui.run_on_window_thread([&] {
    ReportList& list = ui.list(ListId::kEventList);
    const int rows_before = list.row_count();
    std::int64_t number = rows_before == 0 ? 0 : std::max<std::int64_t>(last_number, rows_before);
    // The batch goes to the top as one block in arrival order, which the sort then moves
    // below the older rows whole: the same order as one row at a time at the top, but a
    // window redraws one block move instead of re-laying every row.
    int place = 0;
    for (const EventRow& event : rows) {
      int row = list.insert_row(place++, std::to_string(++number));
      list.set_cell(row, 1, event.content);
      list.set_cell(row, 2, event.sender);
      list.set_cell(row, 3, event.clock);
      list.set_cell(row, 4, event.reply);
    }
    last_number = number;
    sort_report_list(list, 0);
    // Sorted by number, the oldest rows are the top ones.
    if (limit > 0 && list.row_count() > limit) list.remove_rows(0, list.row_count() - limit);
  });
}

}  // namespace tarnwick
