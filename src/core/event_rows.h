#pragma once
// The event list's rows: one row per received message, numbered in arrival order.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/window_ops.h"

namespace tarnwick {

// One handled message as the event list shows it (local text).
struct EventRow {
  std::string content;  // what the friend wrote
  std::string sender;   // the friend's account number
  std::string clock;    // when it was handled, as clock_text gives it
  std::string reply;    // what was answered ("" when nothing was), or why it was not sent
};

// Adds the rows and sorts the list by its number column, then removes the oldest rows past
// `limit` (0: no bound), all in one hop to the window's thread: the window never shows half
// of a batch, and two workers cannot interleave their rows.
//
// Each row is numbered one past the number before it, `last_number` (read and updated on
// the window's thread), so removed rows leave no gap and no repeat; a list with no rows
// (emptied by the friend list's reload) numbers from 1 again, and a list holding rows of
// another origin numbers on from its row count. The rows' texts move into the list.
void add_event_rows(WindowOps& ui, std::int64_t& last_number, int limit,
                    std::vector<EventRow> rows);

}  // namespace tarnwick
