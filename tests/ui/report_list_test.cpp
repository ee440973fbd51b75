// The list conformance suite over the headless list, and over a list that keeps the default
// bulk operations (which go through the single-cell operations).

#include <memory>

#include "lists/list_rows.h"
#include "lists/sort_report_list.h"
#include "report_list_conformance.h"
#include "ui/headless_list.h"

namespace tarnwick {
namespace {

// A list that implements only the single-cell operations, so sorting it exercises
// ReportList's own column_texts and reorder_rows.
class CellOnlyList : public ReportList {
 public:
  explicit CellOnlyList(int columns) : rows_(columns) {}
  void clear() override { rows_.clear(); }
  int insert_row(int position, const std::string& text) override {
    return rows_.insert_row(position, text);
  }
  void remove_rows(int first, int count) override { rows_.remove_rows(first, count); }
  void set_cell(int row, int column, const std::string& text) override {
    rows_.set_cell(row, column, text);
  }
  std::string get_cell(int row, int column) const override { return rows_.get_cell(row, column); }
  int row_count() const override { return rows_.row_count(); }
  int column_count() const override { return rows_.column_count(); }
  std::int32_t get_row_value(int row) const override { return rows_.row_value(row); }
  void set_row_value(int row, std::int32_t value) override { rows_.set_row_value(row, value); }
  int selected_row() const override { return rows_.selected_row(); }
  void select_row(int row) override { rows_.select_row(row); }
  void ensure_visible(int) override {}

 private:
  ListRows rows_;
};

INSTANTIATE_TEST_SUITE_P(
    Lists, ReportListConformance,
    ::testing::Values(ReportListFactory{"headless",
                                        [](int columns) -> std::shared_ptr<ReportList> {
                                          return std::make_shared<HeadlessReportList>(columns);
                                        }},
                      ReportListFactory{"cell_operations_only",
                                        [](int columns) -> std::shared_ptr<ReportList> {
                                          return std::make_shared<CellOnlyList>(columns);
                                        }}),
    report_list_factory_name);

TEST(ListRowsTest, ReorderMovesRowObjectsWithoutCopyingCells) {
  ListRows rows(2);
  rows.insert_row(-1, "first");
  rows.set_cell(0, 1, std::string(1000, 'a'));
  rows.insert_row(-1, "second");
  const char* cell_storage = rows.cell(0, 1).data();
  ASSERT_TRUE(rows.reorder_rows({1, 0}));
  EXPECT_EQ(rows.cell(1, 0), "first");
  EXPECT_EQ(rows.cell(1, 1).data(), cell_storage);  // the same heap buffer, moved
}

TEST(ListRowsTest, RemovingTheOldestRowsKeepsWhatTheLastSortKnew) {
  // The event list's bound removes the top rows after every sort: the next sort should still
  // read only the new rows. Removing the bottom row forgets, as the last key goes with it.
  struct Case {
    const char* name;
    int fresh;  // rows inserted at the top after the sort
    int first;
    int count;
    SortedState expected;
  };
  const Case cases[] = {
      {"oldest ordered rows", 0, 0, 3, {0, 0, 7, 10}},
      {"fresh and ordered rows", 2, 1, 3, {0, 1, 8, 10}},
      {"only fresh rows", 2, 0, 2, {0, 0, 10, 10}},
      {"the bottom row", 0, 9, 1, {-1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessReportList list(2);
    for (int k = 1; k <= 10; ++k) list.insert_row(-1, std::to_string(k));
    sort_report_list(list, 0);
    for (int k = 0; k < c.fresh; ++k) list.insert_row(0, std::to_string(11 + k));
    list.remove_rows(c.first, c.count);
    const SortedState state = list.sorted_state();
    EXPECT_EQ(state.column, c.expected.column);
    EXPECT_EQ(state.fresh_rows, c.expected.fresh_rows);
    EXPECT_EQ(state.ordered_rows, c.expected.ordered_rows);
    if (state.column >= 0) {
      EXPECT_EQ(state.last_key, c.expected.last_key);
    }
  }
}

TEST(ListRowsTest, ABatchAtTheTopKeepsWhatTheLastSortKnew) {
  // New event rows come in at the top as one batch: the next sort still reads only those.
  // A batch anywhere else may land among the ordered rows, so the list forgets.
  struct Case {
    const char* name;
    int position;
    SortedState expected;
  };
  const Case cases[] = {
      {"top", 0, {0, 3, 10, 10}},
      {"among the ordered rows", 4, {-1, 0, 0, 0}},
      {"end", -1, {-1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListRows rows(2);
    for (int k = 1; k <= 10; ++k) rows.insert_row(-1, std::to_string(k));
    rows.set_sorted_state({0, 0, 10, 10});
    rows.insert_rows(c.position, {{"11"}, {"12"}, {"13"}});
    const SortedState& state = rows.sorted_state();
    EXPECT_EQ(state.column, c.expected.column);
    EXPECT_EQ(state.fresh_rows, c.expected.fresh_rows);
    EXPECT_EQ(state.ordered_rows, c.expected.ordered_rows);
  }
}

TEST(ListRowsTest, ZeroColumnsStillCountsRows) {
  ListRows rows(0);
  EXPECT_EQ(rows.insert_row(0, "x"), 0);
  EXPECT_EQ(rows.row_count(), 1);
  EXPECT_EQ(rows.cell(0, 0), "");
  EXPECT_TRUE(rows.set_row_value(0, 3));
  EXPECT_EQ(rows.row_value(0), 3);
}

}  // namespace
}  // namespace tarnwick
