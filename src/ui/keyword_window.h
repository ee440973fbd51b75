#pragma once
// The keyword window's commands, over WindowOps so that they run the same against the Qt
// window and the headless one. Everything here runs on the window's thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rules/rule_entries.h"
#include "ui/window_ops.h"

namespace tarnwick {

// Texts and colours of the window.
inline constexpr char kInitialKeyword[] = "Morvath软件园";
inline constexpr char kKeywordStatusChecking[] = "关键词重复检测中...";
inline constexpr char kReplyPlaceholder[] = "<这里填写收到关键词要回复的内容>";
inline constexpr char kWriteSucceeded[] = "写入成功!重启软件生效!";
inline constexpr char kWriteFailed[] = "写入失败!";
inline constexpr char kDeleteSucceeded[] = "删除成功!";
inline constexpr char kRuleNotFound[] = "文件中没有这条规则!";
inline constexpr char kNoKeywordMessage[] = "请输入关键词!";
inline constexpr char kNoReplyMessage[] = "请输入回复关键词的内容!";
inline constexpr char kPlaceholderInReplyMessage[] =
    "回复内容里还有提示文字<这里填写收到关键词要回复的内容>,请改成要回复的内容!";
inline constexpr char kConvertToUtf8Question[] =
    "关键词或回复内容里有GBK编码无法保存的字符(如表情符号)。\r\n"
    "要把word.ini改存为带标记的UTF-8编码,再加入这条规则吗?\r\n"
    "改存后,旧版Windows程序将无法读取这些规则。";
inline constexpr char kRuleFileNotConvertible[] =
    "关键词或回复内容里有GBK编码无法保存的字符,而word.ini里有不是GBK字符的字节,"
    "无法改存为UTF-8,未写入!";
inline constexpr char kRuleFileEncodingUnknown[] =
    "无法识别word.ini的编码(可能是不带标记的UTF-16),为免损坏文件,不读取也不写入!";
inline constexpr char kNoRowSelectedMessage[] = "请先在列表中选择要删除的关键词!";
inline constexpr char kRuleFileNotRegular[] = "word.ini不是普通文件,无法读取!";
inline constexpr char kRuleFileUnreadable[] = "word.ini无法读取!";
inline constexpr char kMatchModeMenu[] = "匹配方式";
inline constexpr char kRandomReplyMenu[] = "随机回复";
inline constexpr char kRuleKeysSaved[] = "匹配设置已保存!";
inline constexpr char kBadPatternMessage[] = "正则表达式无效,请先修改关键词!";
inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kInitialReplyGrey = 0xC0C0C0;
inline constexpr std::uint32_t kPlaceholderGrey = 0x808080;

// What the commands share between events besides the boxes and the list.
struct KeywordWindow {
  std::string rule_path;  // rule_file_path
  // The reply box holds the reply of a rule chosen for editing: entering the box keeps it,
  // also after the keyword was changed (the reply then goes to another keyword). Emptying
  // the box ends that.
  bool reply_loaded = false;
};

// The reply box's text when the window opens: the website, CR LF, the placeholder.
std::string initial_reply_text(std::string_view website_address);

// The question that "删除此规则" asks before `keyword` goes.
std::string delete_rule_question(std::string_view keyword);

// The window has been created: its boxes get their first texts and colours, and the list is
// filled from the file.
void keyword_window_created(WindowOps& ui, KeywordWindow& window, std::string_view website_address);

// The keyword list shows the file's keywords (its section names) in file order, numbered from
// 1. A missing file leaves it empty; one that cannot be read also says so in the status line.
void refresh_keyword_list(WindowOps& ui, const KeywordWindow& window);

// "加入": writes the keyword box and the reply box as a rule, or says what is missing.
void add_rule_command(WindowOps& ui, KeywordWindow& window);

// "查看回复内容" and a double click on a keyword: the selected keyword and its whole reply
// into the two boxes, in black, ready to be changed and added again.
void view_reply_command(WindowOps& ui, KeywordWindow& window);

// The match keys of the selected keyword's rule, for the menu's check marks; nullopt when no
// row is selected or the file has no such rule.
std::optional<RuleOptions> selected_rule_options(WindowOps& ui, const KeywordWindow& window);

// "匹配方式" and "随机回复" of the menu: the selected keyword's rule gets the mode, or has its
// reply lines picked at random or not; its reply stays. A keyword that is no valid pattern
// is refused the mode "正则" with a message box.
void set_match_mode_command(WindowOps& ui, KeywordWindow& window, MatchMode mode);
void set_random_reply_command(WindowOps& ui, KeywordWindow& window, bool random);

// "删除此规则": after a yes/no question, the selected keyword's rule leaves the file.
void delete_rule_command(WindowOps& ui, KeywordWindow& window);

// The user typed in the keyword box: the first listed keyword that starts with its text
// (ASCII case ignored) becomes the selected row.
void keyword_box_edited(WindowOps& ui, KeywordWindow& window);

// Focus changes of the keyword box and the reply box, as the user gives them.
void keyword_box_focus_in(WindowOps& ui);
void reply_box_focus_in(WindowOps& ui, const KeywordWindow& window);
void reply_box_focus_out(WindowOps& ui, KeywordWindow& window);

}  // namespace tarnwick
