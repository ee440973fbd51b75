/*
 * Each report list's column titles are kept as UTF-8 literals together with a pixel width. The
 * static_asserts tie each table's length to list_column_count for its list, so a table and its
 * list cannot disagree on the column count without the build failing. column_titles turns a table
 * into the header strings that a list model is built with.
 */
#pragma once
// Titles and widths of the three report lists' columns.

#include <QStringList>
#include <iterator>
#include <span>

#include "ui/window_ops.h"

namespace tarnwick {

struct ListColumn {
  const char8_t* title;
  int width;
};

inline constexpr ListColumn kFriendListColumns[] = {
    {u8"序号", 50}, {u8"昵称", 100}, {u8"uin", 100}, {u8"是否在线", 80}};
inline constexpr ListColumn kEventListColumns[] = {{u8"事件序号", 60},
                                                   {u8"收到内容", 120},
                                                   {u8"来自uin", 90},
                                                   {u8"时间", 80},
                                                   {u8"回复内容", 130}};
inline constexpr ListColumn kKeywordListColumns[] = {{u8"序号", 50}, {u8"关键词", 80}};

static_assert(static_cast<int>(std::size(kFriendListColumns)) ==
              list_column_count(ListId::kFriendList));
static_assert(static_cast<int>(std::size(kEventListColumns)) ==
              list_column_count(ListId::kEventList));
static_assert(static_cast<int>(std::size(kKeywordListColumns)) ==
              list_column_count(ListId::kKeywordList));

// The titles keep the table's order, so entry i of the result names column i; the widths are left
// out.
inline QStringList column_titles(std::span<const ListColumn> columns) {
  QStringList titles;
  for (const ListColumn& column : columns) titles << QString::fromUtf8(column.title);
  return titles;
}

}  // namespace tarnwick
