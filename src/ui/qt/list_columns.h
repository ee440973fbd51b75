#pragma once
// Titles and widths of the three report lists' columns.

#include <QStringList>
#include <span>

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

inline QStringList column_titles(std::span<const ListColumn> columns) {
  QStringList titles;
  for (const ListColumn& column : columns) titles << QString::fromUtf8(column.title);
  return titles;
}

}  // namespace tarnwick
