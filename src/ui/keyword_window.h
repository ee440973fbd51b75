#pragma once
// The keyword window's commands, over WindowOps so that they run the same against the Qt
// window and the headless one. `rule_path` is the rule file (rule_file_path). Everything
// here runs on the window's thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/window_ops.h"

namespace tarnwick {

// Texts and colours of the window (local text).
inline constexpr char kInitialKeyword[] = "Morvath软件园";
inline constexpr char kKeywordStatusChecking[] = "关键词重复检测中...";
inline constexpr char kReplyPlaceholder[] = "<这里填写收到关键词要回复的内容>";
inline constexpr char kWriteSucceeded[] = "写入成功!重启软件生效!";
inline constexpr char kWriteFailed[] = "写入失败!";
inline constexpr char kNoKeywordMessage[] = "请输入关键词!";
inline constexpr char kNoReplyMessage[] = "请输入回复关键词的内容!";
inline constexpr std::uint32_t kBlack = 0x000000;
inline constexpr std::uint32_t kInitialReplyGrey = 0xC0C0C0;
inline constexpr std::uint32_t kPlaceholderGrey = 0x808080;

// The reply box's text when the window opens: the website, CR LF, the placeholder.
std::string initial_reply_text(std::string_view website_address);

// The window has been created: its boxes get their first texts and colours, and the list is
// filled from the file.
void keyword_window_created(WindowOps& ui, const std::string& rule_path,
                            std::string_view website_address);

// The keyword list shows the file's keywords in file order, numbered from 1. A file that is
// missing, or that cannot be opened for reading and writing, leaves the list empty.
void refresh_keyword_list(WindowOps& ui, const std::string& rule_path);

// "加入": writes the keyword box and the reply box as a rule, or says what is missing.
void add_rule_command(WindowOps& ui, const std::string& rule_path);

// "查看回复内容": the selected keyword and its reply into the two boxes.
void view_reply_command(WindowOps& ui, const std::string& rule_path);

// Focus changes of the keyword box and the reply box.
void keyword_box_focus_in(WindowOps& ui);
void reply_box_focus_in(WindowOps& ui);
void reply_box_focus_out(WindowOps& ui);

}  // namespace tarnwick
