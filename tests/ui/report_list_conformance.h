/*
 * Defines a value-parameterized suite that any ReportList implementation must pass. A factory
 * supplies fresh empty lists, and the fixture fills them with traceable rows and flattens them to
 * text. Each test drives the row, cell, selection and bulk operations or sort_report_list. It then
 * compares the result with fixed expectations or with reference::sort_report_list run on an
 * identical list. Rows from make_filled carry their origin in column 1 and in their row value, so
 * tests can check that whole rows moved together.
 */
#pragma once
// What every report list must do, whichever toolkit shows it: the list operations, the bulk
// operations that sorting uses, and the sort itself through them. A list implementation's
// test instantiates the suite with a factory:
//
//   INSTANTIATE_TEST_SUITE_P(Headless, ReportListConformance,
//       ::testing::Values(ReportListFactory{"headless", [](int columns) {...}}),
//       report_list_factory_name);
//
// Include this header in one source file of a test program only.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lists/report_list.h"
#include "lists/sort_report_list.h"
#include "reference_sort.h"

namespace tarnwick {

// The name labels the instantiated tests and appears in failure output; make is called once per
// list a test needs.
struct ReportListFactory {
  std::string name;
  // A new empty list with that many columns.
  std::function<std::shared_ptr<ReportList>(int columns)> make;
};

// Lets gtest print the parameter as its name instead of raw bytes in failure messages.
inline void PrintTo(const ReportListFactory& factory, std::ostream* out) {
  *out << factory.name;
}

// Gives each instantiated test its name suffix, so a factory name may only use the characters
// gtest accepts in test names.
inline std::string report_list_factory_name(
    const ::testing::TestParamInfo<ReportListFactory>& info) {
  return info.param.name;
}

class ReportListConformance : public ::testing::TestWithParam<ReportListFactory> {
 protected:
  // Each call asks the factory for a new list, so no two tests or cases share a list.
  std::shared_ptr<ReportList> make(int columns) const { return GetParam().make(columns); }

  // A list whose column 0 holds `texts` from the top, other columns "<row>:<column>", row
  // values 100 + row.
  std::shared_ptr<ReportList> make_filled(const std::vector<std::string>& texts,
                                          int columns = 3) const {
    auto list = make(columns);
    for (const std::string& text : texts) {
      // Appending with -1 makes the returned index equal the text's position in texts, which later
      // lookups of the source row through value minus 100 rely on.
      const int row = list->insert_row(-1, text);
      for (int c = 1; c < columns; ++c) {
        list->set_cell(row, c, std::to_string(row) + ":" + std::to_string(c));
      }
      list->set_row_value(row, 100 + row);
    }
    return list;
  }

  static std::vector<std::string> column(const ReportList& list, int c) {
    std::vector<std::string> out;
    for (int row = 0; row < list.row_count(); ++row) out.push_back(list.get_cell(row, c));
    return out;
  }

  // Every cell and row value, row by row, and the selection.
  static std::string dump(const ReportList& list) {
    std::string out;
    for (int row = 0; row < list.row_count(); ++row) {
      out += std::to_string(list.get_row_value(row));
      for (int c = 0; c < list.column_count(); ++c) {
        out += '|';
        out += list.get_cell(row, c);
      }
      out += "\n";
    }
    // The selection is written last, so a dump comparison also catches a selection that did not
    // follow its row.
    out += "selected " + std::to_string(list.selected_row());
    return out;
  }
};

// Position 0 puts a row on top, a negative or past-the-end position appends, and the returned
// index is where the row landed. In the past-end case, 'b' inserted at 7 into a one-row list gets
// 1. New rows start with empty cells and value 0.
TEST_P(ReportListConformance, InsertRowPlacesRowsAndReturnsTheirIndex) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> inserts;  // position, text
    std::vector<int> returned;
    std::vector<std::string> column0;
  };
  const Case cases[] = {
      {"top", {{0, "a"}, {0, "b"}, {0, "c"}}, {0, 0, 0}, {"c", "b", "a"}},
      {"negative is end", {{-1, "a"}, {-5, "b"}, {-1, "c"}}, {0, 1, 2}, {"a", "b", "c"}},
      {"past end is end", {{0, "a"}, {7, "b"}, {2, "c"}}, {0, 1, 2}, {"a", "b", "c"}},
      {"middle", {{-1, "a"}, {-1, "c"}, {1, "b"}}, {0, 1, 1}, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = make(3);
    std::vector<int> returned;
    for (const auto& [position, text] : c.inserts) {
      returned.push_back(list->insert_row(position, text));
    }
    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(column(*list, 0), c.column0);
    for (int row = 0; row < list->row_count(); ++row) {
      EXPECT_EQ(list->get_cell(row, 1), "");
      EXPECT_EQ(list->get_cell(row, 2), "");
      EXPECT_EQ(list->get_row_value(row), 0);
    }
  }
}

TEST_P(ReportListConformance, CellsAndValuesOutsideTheListAreIgnored) {
  auto list = make_filled({"a", "b"});
  const std::string before = dump(*list);
  // Negative indexes and indexes equal to the row or column count both fall outside; with three
  // columns, column 3 is outside.
  const std::pair<int, int> outside[] = {{-1, 0}, {2, 0}, {100, 1}, {0, -1}, {0, 3}, {1, 99}};
  for (const auto& [row, c] : outside) {
    SCOPED_TRACE(std::to_string(row) + "," + std::to_string(c));
    list->set_cell(row, c, "x");
    EXPECT_EQ(list->get_cell(row, c), "");
  }
  list->set_row_value(-1, 5);
  list->set_row_value(2, 5);
  EXPECT_EQ(list->get_row_value(-1), 0);
  EXPECT_EQ(list->get_row_value(2), 0);
  // The dump proves the ignored writes touched nothing else either.
  EXPECT_EQ(dump(*list), before);
}

TEST_P(ReportListConformance, CellsHoldLongTextAndValuesHoldAnyInt32) {
  auto list = make(2);
  list->insert_row(0, "");
  const std::string long_text(100000, 'x');
  list->set_cell(0, 1, long_text);
  EXPECT_EQ(list->get_cell(0, 1), long_text);
  // Both int32 extremes must round-trip, so no value may be reserved for internal use.
  for (std::int32_t value : {INT32_MIN, -1, 0, 1, INT32_MAX}) {
    list->set_row_value(0, value);
    EXPECT_EQ(list->get_row_value(0), value);
  }
}

TEST_P(ReportListConformance, ClearEmptiesRowsKeepsColumnsAndSelection) {
  auto list = make_filled({"a", "b", "c"}, 5);
  list->select_row(1);
  list->clear();
  EXPECT_EQ(list->row_count(), 0);
  EXPECT_EQ(list->column_count(), 5);
  // Clearing resets the selection to -1 while the column count survives.
  EXPECT_EQ(list->selected_row(), -1);
  EXPECT_EQ(list->insert_row(0, "n"), 0);
  EXPECT_EQ(list->get_cell(0, 0), "n");
}

TEST_P(ReportListConformance, ReplaceRowsPutsInWholeRowsInOneCall) {
  auto list = make_filled({"a", "b", "c"}, 3);
  list->select_row(1);
  // Short rows are padded with empty cells, an empty row gives an all-empty row and cells past the
  // last column are dropped. Row values reset to 0 and the selection is cleared.
  list->replace_rows({{"1", "x", "y"}, {"2"}, {}, {"4", "p", "q", "beyond the columns"}});
  EXPECT_EQ(list->row_count(), 4);
  EXPECT_EQ(list->column_count(), 3);
  EXPECT_EQ(list->selected_row(), -1);
  EXPECT_EQ(column(*list, 0), (std::vector<std::string>{"1", "2", "", "4"}));
  EXPECT_EQ(column(*list, 1), (std::vector<std::string>{"x", "", "", "p"}));
  EXPECT_EQ(column(*list, 2), (std::vector<std::string>{"y", "", "", "q"}));
  EXPECT_EQ(list->get_cell(3, 3), "");
  for (int row = 0; row < 4; ++row) EXPECT_EQ(list->get_row_value(row), 0) << row;
  // Replacing with no rows empties the list, and inserting afterwards still starts at index 0.
  list->replace_rows({});
  EXPECT_EQ(list->row_count(), 0);
  EXPECT_EQ(list->insert_row(0, "n"), 0);
}

TEST_P(ReportListConformance, InsertRowsPutsInWholeRowsWhereInsertRowWould) {
  struct Case {
    const char* name;
    int position;
    int returned;
    std::vector<std::string> column0;
    int selected_after;  // "b" stays selected
  };
  // Four rows go in as a block. Inserting at or above the selected row 1 pushes 'b' to 5, while
  // inserting below it leaves 'b' at 1.
  const Case cases[] = {
      {"top", 0, 0, {"x", "y", "", "z", "a", "b", "c"}, 5},
      {"above the selection", 1, 1, {"a", "x", "y", "", "z", "b", "c"}, 5},
      {"below the selection", 2, 2, {"a", "b", "x", "y", "", "z", "c"}, 1},
      {"negative is end", -1, 3, {"a", "b", "c", "x", "y", "", "z"}, 1},
      {"past end is end", 9, 3, {"a", "b", "c", "x", "y", "", "z"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = make_filled({"a", "b", "c"});
    list->select_row(1);
    // The first new row's index comes back, with the position clamped as insert_row clamps it: -1
    // and 9 both give 3 for a three-row list.
    EXPECT_EQ(list->insert_rows(c.position, {{"x", "x1"}, {"y"}, {}, {"z", "z1", "z2", "beyond"}}),
              c.returned);
    EXPECT_EQ(column(*list, 0), c.column0);
    const int first = c.returned;
    EXPECT_EQ(list->get_cell(first, 1), "x1");
    EXPECT_EQ(list->get_cell(first + 1, 1), "");
    EXPECT_EQ(list->get_cell(first + 3, 1), "z1");
    EXPECT_EQ(list->get_cell(first + 3, 2), "z2");
    EXPECT_EQ(list->get_cell(first + 3, 3), "");
    for (int row = first; row < first + 4; ++row) EXPECT_EQ(list->get_row_value(row), 0) << row;
    ASSERT_EQ(list->selected_row(), c.selected_after);
    EXPECT_EQ(list->get_cell(c.selected_after, 0), "b");
    EXPECT_EQ(list->get_cell(c.selected_after, 1), "1:1");
    EXPECT_EQ(list->get_row_value(c.selected_after), 101);
  }
  // An empty batch changes nothing.
  auto list = make_filled({"a", "b"});
  list->select_row(0);
  const std::string before = dump(*list);
  // Even with nothing to insert, the clamped position is returned: 1 stays 1, and -1 becomes the
  // row count 2.
  EXPECT_EQ(list->insert_rows(1, {}), 1);
  EXPECT_EQ(list->insert_rows(-1, {}), 2);
  EXPECT_EQ(dump(*list), before);
}

TEST_P(ReportListConformance, SelectionIsOneRowAndFollowsItOnInsert) {
  auto list = make_filled({"a", "b", "c"});
  EXPECT_EQ(list->selected_row(), -1);
  list->select_row(2);
  EXPECT_EQ(list->selected_row(), 2);
  list->select_row(0);
  EXPECT_EQ(list->selected_row(), 0);
  list->insert_row(0, "top");
  EXPECT_EQ(list->selected_row(), 1);
  EXPECT_EQ(list->get_cell(list->selected_row(), 0), "a");
  // Selecting any index outside 0 to row_count minus 1 clears the selection instead of keeping the
  // old row. The list has four rows here, so 4 is outside.
  for (int bad : {-1, 4, 100}) {
    list->select_row(1);
    list->select_row(bad);
    EXPECT_EQ(list->selected_row(), -1) << bad;
  }
}

TEST_P(ReportListConformance, RemoveRowsClipsToTheListAndKeepsTheSelectionWithItsRow) {
  struct Case {
    const char* name;
    int first;
    int count;
    int selected_before;
    std::vector<std::string> column0;
    int selected_after;  // -1: the selected row went
  };
  // With first -2 and count 3, the range -2 to 0 clips to row 0 alone, so only 'a' goes and
  // selection 4 becomes 3. A huge count must clip to the end without first plus count overflowing.
  const Case cases[] = {
      {"top two, selection below", 0, 2, 3, {"c", "d", "e"}, 1},
      {"middle, selection above", 1, 2, 0, {"a", "d", "e"}, 0},
      {"selected row removed", 1, 2, 2, {"a", "d", "e"}, -1},
      {"count past the end", 3, 100, 4, {"a", "b", "c"}, -1},
      {"negative first is clipped", -2, 3, 4, {"b", "c", "d", "e"}, 3},
      {"zero count", 2, 0, 2, {"a", "b", "c", "d", "e"}, 2},
      {"negative count", 2, -1, 2, {"a", "b", "c", "d", "e"}, 2},
      {"first past the end", 5, 1, 1, {"a", "b", "c", "d", "e"}, 1},
      {"everything", 0, 5, 1, {}, -1},
      {"huge count does not overflow", 1, 2147483647, 0, {"a"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = make_filled({"a", "b", "c", "d", "e"});
    list->select_row(c.selected_before);
    list->remove_rows(c.first, c.count);
    EXPECT_EQ(column(*list, 0), c.column0);
    EXPECT_EQ(list->selected_row(), c.selected_after);
    // The rows kept are whole: cells and values moved with their column 0.
    for (int row = 0; row < list->row_count(); ++row) {
      // Column 0 holds one letter per row, so its distance from 'a' recovers the original row
      // index.
      const int old_row = list->get_cell(row, 0)[0] - 'a';
      EXPECT_EQ(list->get_cell(row, 1), std::to_string(old_row) + ":1");
      EXPECT_EQ(list->get_row_value(row), 100 + old_row);
    }
  }
}

TEST_P(ReportListConformance, ColumnTextsAndReorderMoveWholeRows) {
  auto list = make_filled({"a", "b", "c", "d"});
  EXPECT_EQ(list->column_texts(0), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(list->column_texts(1), (std::vector<std::string>{"0:1", "1:1", "2:1", "3:1"}));
  // A missing column still yields one empty string per row.
  EXPECT_EQ(list->column_texts(9), (std::vector<std::string>{"", "", "", ""}));
  list->select_row(1);  // "b"
  // Each entry names the old row that moves to that position. {3, 1, 0, 2} puts old row 3 ('d')
  // first, so value 103 lands at row 0 and old row 2's value 102 at row 3.
  list->reorder_rows({3, 1, 0, 2});
  EXPECT_EQ(column(*list, 0), (std::vector<std::string>{"d", "b", "a", "c"}));
  EXPECT_EQ(column(*list, 2), (std::vector<std::string>{"3:2", "1:2", "0:2", "2:2"}));
  EXPECT_EQ(list->get_row_value(0), 103);
  EXPECT_EQ(list->get_row_value(3), 102);
  EXPECT_EQ(list->get_cell(list->selected_row(), 0), "b");
  // This rotation moves the selected 'b' from row 1 to row 0, and the selection must go with it.
  list->reorder_rows({1, 2, 3, 0});
  EXPECT_EQ(list->get_cell(list->selected_row(), 0), "b");
  // Turns of the rows (the new rows at the top sent to the bottom), the selection on either
  // side of the turn: whole rows move, and the selection with its row.
  for (int selected : {0, 3}) {
    SCOPED_TRACE(selected);
    list = make_filled({"a", "b", "c", "d"});
    list->select_row(selected);
    const std::string chosen = list->get_cell(selected, 0);
    list->reorder_rows({3, 0, 1, 2});
    EXPECT_EQ(column(*list, 0), (std::vector<std::string>{"d", "a", "b", "c"}));
    EXPECT_EQ(column(*list, 1), (std::vector<std::string>{"3:1", "0:1", "1:1", "2:1"}));
    EXPECT_EQ(list->get_cell(list->selected_row(), 0), chosen);
  }
}

TEST_P(ReportListConformance, ReorderWithAStaleOrderChangesNothing) {
  auto list = make_filled({"a", "b", "c"});
  list->select_row(2);
  const std::string before = dump(*list);
  // Each order is rejected whole: an empty order, a wrong length, a repeated index, an index past
  // the end or one below zero.
  const std::vector<int> stale[] = {{}, {0, 1}, {0, 1, 2, 3}, {0, 0, 1}, {0, 1, 3}, {-1, 0, 1}};
  for (const auto& order : stale) {
    list->reorder_rows(order);
    EXPECT_EQ(dump(*list), before);
  }
}

TEST_P(ReportListConformance, SortGivesTheDocumentedOrders) {
  struct Case {
    const char* name;
    std::vector<std::string> column0;
    int mode;
    bool case_sensitive;
    bool ascending;
    std::vector<std::string> sorted;
  };
  // Mode 0 reads leading numbers, 1 compares text and 2 reads dates and times; any mode outside 0
  // to 3 sorts as text. Blanks, including the full-width space, are trimmed first. Text without a
  // number counts as 0, and full-width digits and minus read as numbers. Keys equal within
  // tolerance keep their original order.
  const Case cases[] = {
      {"numeric", {"10", "9", "100"}, 0, true, true, {"9", "10", "100"}},
      {"text", {"10", "9", "100"}, 1, true, true, {"10", "100", "9"}},
      {"mode 7 is text", {"10", "9", "100"}, 7, true, true, {"10", "100", "9"}},
      {"negative mode is text", {"10", "9", "100"}, -2, true, true, {"10", "100", "9"}},
      {"case counts", {"a", "B"}, 1, true, true, {"B", "a"}},
      {"case ignored", {"a", "B"}, 1, false, true, {"a", "B"}},
      {"descending", {"1", "2", "3"}, 0, true, false, {"3", "2", "1"}},
      {"keys trimmed", {" 3", "　2　", "1 "}, 0, true, true, {"1 ", "　2　", " 3"}},
      {"no number is 0", {"5", "abc", "-1"}, 0, true, true, {"-1", "abc", "5"}},
      {"full-width digits", {"１２", "3", "－4"}, 0, true, true, {"－4", "3", "１２"}},
      {"dates",
       {"2024-03-01 08:00", "2023-12-31", "2024-03-01"},
       2,
       true,
       true,
       {"2023-12-31", "2024-03-01", "2024-03-01 08:00"}},
      {"all equal keep order", {"1", "1.0", "1e0", "+1"}, 0, true, true, {"1", "1.0", "1e0", "+1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = make_filled(c.column0);
    sort_report_list(*list, 0, c.mode, c.case_sensitive, c.ascending);
    EXPECT_EQ(column(*list, 0), c.sorted);
    // Rows stay whole: column 1 still names the row the cell came from.
    for (int row = 0; row < list->row_count(); ++row) {
      const int source = list->get_row_value(row) - 100;
      EXPECT_EQ(list->get_cell(row, 1), std::to_string(source) + ":1");
      EXPECT_EQ(list->get_cell(row, 0), c.column0[static_cast<std::size_t>(source)]);
    }
  }
}

TEST_P(ReportListConformance, SortTrueFalsePutsLatestTrueFirst) {
  // Each row whose key is not 假 goes to the top as it is met, and each 假 row goes to the end. The
  // four rows build [0], [0,1], [2,0,1], [2,0,1,3].
  auto list = make_filled({"真", "假", "真", "假"});
  sort_report_list(*list, 0, kSortTrueFalse);
  std::vector<int> sources;
  for (int row = 0; row < 4; ++row) sources.push_back(list->get_row_value(row) - 100);
  EXPECT_EQ(sources, (std::vector<int>{2, 0, 1, 3}));
  // Descending reverses the whole arrangement: a pass over 真, 真, 假, 假 orders the rows [1,0,2,3],
  // and reversing gives [3,2,0,1].
  sort_report_list(*list, 0, kSortTrueFalse, true, false);
  EXPECT_EQ(column(*list, 0), (std::vector<std::string>{"假", "假", "真", "真"}));
}

TEST_P(ReportListConformance, RowsAddedAtTheTopReadInTheOrderAdded) {
  auto list = make(5);
  for (int n = 1; n <= 12; ++n) {
    // Each new top row gets the highest number, so every ascending numeric sort must carry it from
    // the top to the bottom, leaving rows 1 to n in the order added.
    list->insert_row(0, std::to_string(list->row_count() + 1));
    list->set_cell(0, 1, "msg" + std::to_string(n));
    sort_report_list(*list, 0);
  }
  for (int row = 0; row < 12; ++row) {
    EXPECT_EQ(list->get_cell(row, 0), std::to_string(row + 1));
    EXPECT_EQ(list->get_cell(row, 1), "msg" + std::to_string(row + 1));
  }
}

TEST_P(ReportListConformance, BatchesAddedAtTheTopReadInTheOrderAdded) {
  auto list = make(5);
  int n = 0;
  for (int batch : {1, 3, 2, 5}) {
    std::vector<std::vector<std::string>> rows;
    for (int k = 0; k < batch; ++k) {
      ++n;
      rows.push_back({std::to_string(n), "msg" + std::to_string(n)});
    }
    // Numbers already rise within a batch, so after each sort the batch sits below the earlier
    // rows in its own order.
    list->insert_rows(0, std::move(rows));
    sort_report_list(*list, 0);
  }
  ASSERT_EQ(list->row_count(), n);
  for (int row = 0; row < n; ++row) {
    EXPECT_EQ(list->get_cell(row, 0), std::to_string(row + 1));
    EXPECT_EQ(list->get_cell(row, 1), "msg" + std::to_string(row + 1));
  }
}

TEST_P(ReportListConformance, SortKeepsTheSelectedRowSelected) {
  auto list = make_filled({"30", "10", "20"});
  list->set_row_value(0, 0);  // the selected row's value becomes the marker 1
  list->select_row(0);
  // After reordering, the sort selects the first row carrying the marker, and '30' ends at row 2.
  sort_report_list(*list, 0);
  EXPECT_EQ(column(*list, 0), (std::vector<std::string>{"10", "20", "30"}));
  EXPECT_EQ(list->selected_row(), 2);
  EXPECT_EQ(list->get_row_value(2), 1);

  // Rows sharing the marker: the first of them in the new order is selected.
  auto shared = make_filled({"3", "1", "2"});
  for (int row = 0; row < 3; ++row) shared->set_row_value(row, 7);
  shared->select_row(0);
  sort_report_list(*shared, 0);
  EXPECT_EQ(shared->selected_row(), 0);
  EXPECT_EQ(shared->get_cell(0, 0), "1");

  // Nothing selected stays nothing selected, and no value changes.
  auto none = make_filled({"2", "1"});
  none->set_row_value(0, 0);
  // With no selection no marker is set, so the zero value stays zero; that row moves to row 1 once
  // '1' rises above it.
  sort_report_list(*none, 0);
  EXPECT_EQ(none->selected_row(), -1);
  EXPECT_EQ(none->get_row_value(1), 0);
}

TEST_P(ReportListConformance, SortOfAMissingColumnOrEmptyListChangesNothing) {
  auto list = make_filled({"3", "1", "2"});
  const std::string before = dump(*list);
  // Column 9 reads empty for every row, so all keys tie and the stable sort leaves each row in
  // place.
  sort_report_list(*list, 9);
  EXPECT_EQ(dump(*list), before);
  auto empty = make(2);
  sort_report_list(*empty, 0);
  EXPECT_EQ(empty->row_count(), 0);
}

// Random lists full of equal and nearly equal keys, sorted in every mode and direction, match
// the row-by-row insertion sort in every cell, value and the selection.
TEST_P(ReportListConformance, SortMatchesTheInsertionSortOnRandomLists) {
  // A fixed seed makes each round reproducible from the round number in the trace.
  std::mt19937 random(20240601);
  const std::vector<std::string> pool[] = {
      {"1", "2", "2", "3", "10", "-1", "0", "", "abc", "1.00000001", "1.00000005", "1.0000002",
       "0.99999995", "１", "  2 ", "1e1", "9.9999999"},
      {"a", "A", "b", "B", "ab", "aB", "", "中", "中文", "Ｚ", "z", "[", "_", " a"},
      {"2024-01-01", "2024-01-01 00:00:01", "00:00:00", "23:59:59", "1999/12/31", "x",
       "2024年1月1日", "2024-02-30", "12:00", "12:00:00.5"},
      {"真", "假", "假 ", "", "x"},
  };
  for (int round = 0; round < 150; ++round) {
    const int mode_pool = round % 4;
    // Every eighth round falls on pool 3 with mode 9, so both sorts must treat that out-of-range
    // mode as text in the same way.
    const int mode = round % 8 == 7 ? 9 : mode_pool;
    const bool case_sensitive = random() % 2 == 0;
    const bool ascending = random() % 3 != 0;
    const int rows = static_cast<int>(random() % 60);
    auto fast = make(3);
    auto slow = make(3);
    for (int row = 0; row < rows; ++row) {
      const auto& keys = pool[mode_pool];
      const std::string key = keys[random() % keys.size()];
      // Row values 0 to 3 repeat often, so the selected row's marker is often shared and a zero is
      // often turned into the marker 1.
      const std::int32_t value = static_cast<std::int32_t>(random() % 4);
      for (auto* list : {fast.get(), slow.get()}) {
        list->insert_row(-1, key);
        list->set_cell(row, 1, "row" + std::to_string(row));
        list->set_row_value(row, value);
      }
    }
    if (rows > 0 && random() % 2 == 0) {
      const int selected = static_cast<int>(random() % rows);
      fast->select_row(selected);
      slow->select_row(selected);
    }
    SCOPED_TRACE("round " + std::to_string(round) + " mode " + std::to_string(mode));
    reference::sort_report_list(*slow, 0, mode, case_sensitive, ascending);
    sort_report_list(*fast, 0, mode, case_sensitive, ascending);
    // ASSERT stops at the first diverging round, and the failure shows both dumps.
    ASSERT_EQ(dump(*fast), dump(*slow));
  }
}

// The event list's life: batches of rows inserted at the top, each batch followed by a numeric
// sort, with now and then a row whose number does not rise (a tie, a lower number, text), a
// changed cell among the ordered rows, a row added at the end, a selection or a sort of another
// column. Whatever shortcut a list takes for rows it knows to be in order, every sort matches
// the row-by-row insertion sort of the whole list.
TEST_P(ReportListConformance, SortsAfterRowsAddedAtTheTopMatchTheInsertionSort) {
  // Seeded for reproducible steps. Each step changes both lists the same way, then sorts both by
  // column 0 numerically and compares the dumps.
  std::mt19937 random(20261217);
  for (int round = 0; round < 25; ++round) {
    auto fast = make(3);
    auto slow = make(3);
    int next = 1;
    for (int step = 0; step < 60; ++step) {
      const int choice = static_cast<int>(random() % 100);
      // Applies one change to the fast list and then to the slow one, so the two never drift
      // apart.
      auto both = [&](const std::function<void(ReportList&)>& change) {
        change(*fast);
        change(*slow);
      };
      if (choice < 70) {
        const int batch = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < batch; ++k) {
          std::string key = std::to_string(next++);
          const int odd = static_cast<int>(random() % 40);
          if (odd == 0) key = std::to_string(next - 2);                // ties the last one
          if (odd == 1) key = std::to_string(random() % (next + 1));   // anywhere below
          if (odd == 2) key = "x";                                     // no number: 0
          if (odd == 3) key = std::to_string(next - 1) + ".00000001";  // within tolerance
          // Either the top or the k-th row, so a batch lands near the top in either order,
          // sometimes among the rows already there.
          const int position = random() % 2 == 0 ? 0 : k;
          both([&](ReportList& list) {
            const int row = list.insert_row(position, key);
            list.set_cell(row, 1, "m" + std::to_string(step) + "." + std::to_string(k));
          });
        }
      } else if (choice < 78 && fast->row_count() > 0) {
        const int row = static_cast<int>(random() % fast->row_count());
        const std::string text = std::to_string(random() % (next + 2));
        // Rewrites a key in place among rows that were in order, so any remembered ordering
        // becomes wrong.
        both([&](ReportList& list) { list.set_cell(row, 0, text); });
      } else if (choice < 84 && fast->row_count() > 0) {
        const int row = static_cast<int>(random() % fast->row_count());
        both([&](ReportList& list) { list.set_cell(row, 1, "changed"); });
      } else if (choice < 88) {
        const std::string key = std::to_string(next++);
        both([&](ReportList& list) { list.insert_row(-1, key); });
      } else if (choice < 92 && fast->row_count() > 0) {
        const int row = static_cast<int>(random() % fast->row_count());
        both([&](ReportList& list) { list.select_row(row); });
      } else if (choice < 95) {
        // A text sort of column 1 scrambles the numeric order before the numeric sort that ends
        // every step.
        reference::sort_report_list(*slow, 1, kSortText, true, true);
        sort_report_list(*fast, 1, kSortText, true, true);
      } else if (choice < 97) {
        both([&](ReportList& list) { list.clear(); });
      } else if (fast->row_count() > 0) {
        // The oldest rows go, as the event list's bound removes them; now and then any range.
        const int rows = fast->row_count();
        // first is usually 0, the top rows, which after each ascending numeric sort hold the
        // lowest numbers. count may run past the end, which relies on remove_rows clipping.
        const int first = random() % 3 == 0 ? static_cast<int>(random() % rows) : 0;
        const int count = 1 + static_cast<int>(random() % rows);
        both([&](ReportList& list) { list.remove_rows(first, count); });
      }
      SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step));
      reference::sort_report_list(*slow, 0, kSortNumeric, true, true);
      sort_report_list(*fast, 0, kSortNumeric, true, true);
      ASSERT_EQ(dump(*fast), dump(*slow));
    }
  }
}

}  // namespace tarnwick
