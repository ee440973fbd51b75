// The list conformance suite over the headless list, and over a list that keeps the default
// bulk operations (which go through the single-cell operations).

#include <memory>

#include "report_list_conformance.h"
#include "ui/headless_list.h"
#include "ui/list_rows.h"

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
