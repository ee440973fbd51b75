// The status bar's first part as the status model makes it: the phase first, the notes
// beside it in a fixed order, a note gone when its cause is reported gone, and a text shown
// only when it changed.
#include "core/status_model.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/system_error_words.h"
#include "rules/rule_file.h"
#include "temp_folder.h"
#include "ui/headless_window_ops.h"

namespace tarnwick {
namespace {

// Keeps every text written to the status bar's first field, in order.
class StatusLog : public HeadlessWindowOps {
 public:
  // Only the first field is logged, under the lock, and the call still goes on to the base class
  // so that status_text(0) keeps answering as before.
  void set_status_text(int part, const std::string& text) override {
    if (part == 0) {
      std::lock_guard lock(mutex_);
      texts_.push_back(text);
    }
    HeadlessWindowOps::set_status_text(part, text);
  }
  // Returns a copy taken under the lock, so a test can read the log while another thread is still
  // writing to it.
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  // Mutable so that the const texts() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

TEST(StatusModelTest, ComposesThePhaseThenEachNoteOnce) {
  using N = StatusNote;
  struct Case {
    const char* name;
    std::string phase;
    std::vector<std::pair<N, std::string>> notes;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing", "", {}, ""},
      {"phase alone", "验证成功..", {}, "验证成功.."},
      {"a note beside the phase",
       "验证成功..",
       {{N::kFriendsNotListed, "另有1位好友未列出.."}},
       "验证成功.. 另有1位好友未列出.."},
      {"notes in their fixed order, whatever order they came in",
       "已连接：10000",
       {{N::kHistoryNotWritten, "历史记录写入失败：x"},
        {N::kUnanswered, "3条消息太多未回复.."},
        {N::kFriendListFailed, "好友列表获取失败.."}},
       "已连接：10000 好友列表获取失败.. 3条消息太多未回复.. 历史记录写入失败：x"},
      {"a note without a phase has no leading space",
       "",
       {{N::kNoRuleFile, "没有word.ini"}},
       "没有word.ini"},
      {"two causes of one symptom are said once",
       "验证成功..",
       {{N::kPollsFailing, kServerSilentNote}, {N::kSendsUnanswered, kServerSilentNote}},
       std::string("验证成功.. ") + kServerSilentNote},
  };
  for (const Case& c : cases) {
    StatusFacts facts;
    facts.phase = c.phase;
    // note(which) is assigned through, so each case fills only the notes it lists and leaves the
    // others empty.
    for (const auto& [which, text] : c.notes) facts.note(which) = text;
    EXPECT_EQ(compose_status(facts), c.expected) << c.name;
  }
}

TEST(StatusModelTest, ANoteNeverHidesThePhaseAndGoesWhenCleared) {
  StatusLog ui;
  StatusModel status(ui);
  status.set_phase("验证成功..");
  // The helper puts the reason after its fixed lead, so "h：磁盘已满" shows as "历史记录写入失败：h：磁盘已满" beside
  // the phase.
  status.set_note(StatusNote::kHistoryNotWritten, history_not_written_note("h：磁盘已满"));
  EXPECT_EQ(ui.status_text(0), "验证成功.. 历史记录写入失败：h：磁盘已满");
  // A new phase keeps the note that has not gone.
  status.set_phase("会话中断，正在重新登录..");
  EXPECT_EQ(ui.status_text(0), "会话中断，正在重新登录.. 历史记录写入失败：h：磁盘已满");
  EXPECT_EQ(status.phase(), "会话中断，正在重新登录..");
  // Clearing the one note leaves only the phase, with no trailing space.
  status.clear_note(StatusNote::kHistoryNotWritten);
  EXPECT_EQ(ui.status_text(0), "会话中断，正在重新登录..");
  EXPECT_EQ(status.text(), ui.status_text(0));
}

// The log proves that only real changes are written: the repeated phase, the repeated note, the
// clearing of an absent note and a change that reports false add nothing, which leaves exactly two
// texts.
TEST(StatusModelTest, AFactReportedAgainShowsNothingNew) {
  StatusLog ui;
  StatusModel status(ui);
  status.set_phase("验证成功..");
  status.set_phase("验证成功..");
  status.set_note(StatusNote::kBadPatterns, "bad");
  status.set_note(StatusNote::kBadPatterns, "bad");
  status.clear_note(StatusNote::kCookiesRefused);  // was not there
  // A callback that returns false reports no change, so no text is composed or written.
  status.change([](StatusFacts&) { return false; });
  EXPECT_EQ(ui.texts(), (std::vector<std::string>{"验证成功..", "验证成功.. bad"}));
}

TEST(StatusModelTest, ListNotesFollowTheirCounts) {
  StatusFacts facts;
  // The counts 2 and 5 are put into their notes, and true adds the fetch-failed note; zeros and
  // false later clear all three.
  set_list_notes(facts, 2, true, 5);
  EXPECT_EQ(compose_status(facts), "另有2位好友未列出.. 好友列表获取失败.. 5条消息太多未回复..");
  set_list_notes(facts, 0, false, 0);
  EXPECT_EQ(compose_status(facts), "");
}

TEST(StatusModelTest, TheRuleFileNoteGoesOnceTheFileIsThere) {
  test::TempFolder home("status");
  ASSERT_FALSE(home.path().empty());
  HeadlessWindowOps ui;
  StatusModel status(ui);
  status.set_phase("正在获取二维码..");
  status.set_note(StatusNote::kNoRuleFile, kNoRuleFileNote);
  const std::string path = rule_file_path(home.path());
  // The folder is fresh and nothing has been written yet, so there is no file and the note stays.
  clear_rule_file_note_if_found(status, path);
  EXPECT_EQ(status.note(StatusNote::kNoRuleFile), kNoRuleFileNote);
  std::ofstream(path) << "[hi]\r\n回复内容=yo\r\n";
  clear_rule_file_note_if_found(status, path);
  // Once the file exists the note is cleared, and the bar shows the phase alone.
  EXPECT_EQ(ui.status_text(0), "正在获取二维码..");
}

TEST(SystemErrorWordsTest, NamesTheCommonCausesInChineseAndNoneInEnglish) {
  EXPECT_EQ(system_error_words(ENOSPC), "磁盘已满");
  EXPECT_EQ(system_error_words(ENOTDIR), "目录不存在");
  EXPECT_EQ(system_error_words(ENOENT), "目录不存在");
  EXPECT_EQ(system_error_words(EACCES), "没有权限");
  // 9999 is not among the causes named above, yet it must still get some words.
  for (int error : {ENOSPC, ENOTDIR, ENOENT, EACCES, EROFS, EIO, EMFILE, EISDIR, EINVAL, 9999}) {
    const std::string words = system_error_words(error);
    EXPECT_FALSE(words.empty()) << error;
    // Bytes of multi-byte UTF-8 are all 128 or more, so only ASCII letters can match these ranges.
    for (char c : words) {
      EXPECT_FALSE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) << error << ": " << words;
    }
  }
}

}  // namespace
}  // namespace tarnwick
