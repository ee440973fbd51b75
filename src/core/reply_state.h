#pragma once
// What the reply step keeps between batches, for every transport that answers through one
// bot context: its settings (read once, on first use), the guards, the history file and the
// event list's numbering.

#include <cstdint>
#include <mutex>

#include "core/history_file.h"
#include "core/reply_guards.h"
#include "core/reply_settings.h"
#include "rules/rule_cache.h"
#include "rules/rule_set.h"

namespace tarnwick {

struct ReplyState {
  std::once_flag settings_read;
  // Written once under settings_read, read-only afterwards.
  ReplySettings settings;

  // word.ini's rules, read again when the file changes, and the pick among a rule's
  // alternatives.
  RuleCache rules;
  RandomPick pick;

  ReplyGuards guards;
  HistoryFile history;

  // Held while a batch's rows go to the event list and then to the history, so that the
  // history's lines follow the order of the rows' numbers when two workers answer at once.
  std::mutex record_order;
  // The number of the last event row; read and written only on the window's thread (inside
  // the rows' window hop). The rows' numbers go on from it when the oldest rows were removed.
  std::int64_t last_event_number = 0;
};

}  // namespace tarnwick
