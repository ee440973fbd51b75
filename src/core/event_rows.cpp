#include "core/event_rows.h"

#include <algorithm>
#include <utility>

#include "lists/sort_report_list.h"

namespace tarnwick {

void add_event_rows(WindowOps& ui, std::int64_t& last_number, int limit,
                    std::vector<EventRow> rows) {
  if (rows.empty()) return;
  ui.run_on_window_thread([&] {
    ReportList& list = ui.list(ListId::kEventList);
    const int rows_before = list.row_count();
    std::int64_t number = rows_before == 0 ? 0 : std::max<std::int64_t>(last_number, rows_before);
    // The batch goes to the top as one block in arrival order, which the sort then moves
    // below the older rows whole: the same order as one row at a time at the top, but a
    // window takes in one block of whole rows and one block move, not a change per row and
    // cell.
    std::vector<std::vector<std::string>> cells;
    cells.reserve(rows.size());
    for (EventRow& event : rows) {
      // Element by element: a braced list would copy its texts, and a row's text may be
      // megabytes long.
      std::vector<std::string>& row = cells.emplace_back();
      row.reserve(5);
      row.push_back(std::to_string(++number));
      row.push_back(std::move(event.content));
      row.push_back(std::move(event.sender));
      row.push_back(std::move(event.clock));
      row.push_back(std::move(event.reply));
    }
    last_number = number;
    list.insert_rows(0, std::move(cells));
    sort_report_list(list, 0);
    // Sorted by number, the oldest rows are the top ones.
    if (limit > 0 && list.row_count() > limit) list.remove_rows(0, list.row_count() - limit);
  });
}

}  // namespace tarnwick
