// The reply step without a server: a transport's channel that records its sends (and fails
// when told to), the guards on a clock the test sets, the settings, the history file and the
// event list's bound.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/bot_context.h"
#include "core/history_file.h"
#include "core/reply_guards.h"
#include "core/reply_settings.h"
#include "core/reply_step.h"
#include "core/web_client_status.h"
#include "rules/rule_file.h"
#include "temp_folder.h"
#include "text/encoding.h"
#include "ui/headless_window_ops.h"

namespace tarnwick {
namespace {

// Reinterprets the bytes of a u8 literal as a plain string without converting anything, since they
// are UTF-8 already; the reply column is compared against such literals in the group test.
std::string utf8(const char8_t* text) {
  return reinterpret_cast<const char*>(text);
}

// A transport that records what it was asked to send. Thread-safe.
class RecordingChannel : public ReplyChannel {
 public:
  // The account the channel reports as its own. The default empty one matches no sender, as
  // ReplyGuardsTest shows for an empty own account.
  explicit RecordingChannel(std::string own = {}) : own_(std::move(own)) {}

  // Group replies are recorded as sent to "<member>@<group>".
  SendResult send_group_reply(const std::string& group, const std::string& to,
                              const std::string& text) override {
    // Routed through send_reply, so group sends share the failure count, the attempt count and the
    // sent list with friend sends. Member "7" of group "500" is recorded as "7@500", which the
    // group test checks.
    return send_reply(to + "@" + group, text);
  }
  SendResult send_reply(const std::string& to, const std::string& text) override {
    // A lock is needed because the concurrent-history test answers from four threads on one
    // channel.
    std::lock_guard lock(mutex_);
    ++attempts_;
    // While failures remain, each attempt is counted but records nothing and returns the stored
    // failure. For example, fail_next(1, lost) makes the first try fail and the retry succeed:
    // attempts rise by 2, sent by 1.
    if (failures_left_ > 0) {
      --failures_left_;
      return failure_;
    }
    // Only sends that succeed reach the list that sent() returns.
    sent_.emplace_back(to, text);
    return {SendOutcome::kSent, {}};
  }
  std::string own_account() const override { return own_; }

  // The next `count` sends end as `failure` says.
  void fail_next(int count, SendResult failure) {
    // Replaces whatever count an earlier call left rather than adding to it; a count of 0 lets the
    // next send through.
    std::lock_guard lock(mutex_);
    failures_left_ = count;
    failure_ = std::move(failure);
  }
  std::vector<std::pair<std::string, std::string>> sent() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so a caller can compare it while other threads keep
    // sending.
    return sent_;
  }
  int attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
  }

 private:
  std::string own_;
  // Mutable so the const accessors can lock it.
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> sent_;
  // Counts every call, failed ones included, whereas sent_ holds only the successes; the retry
  // test reads the difference per case.
  int attempts_ = 0;
  int failures_left_ = 0;
  SendResult failure_;
};

// Each test gets its own temporary home holding a rule file. The BotContext is built only on the
// first ctx() call, so a test can still change config.settings.text or the rules before its first
// answer.
class ReplyStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test before any fixture state is used.
    ASSERT_TRUE(temp_.ok());
    home = temp_.path();
    config.home = home;
    // The default rules: "hello" has its own reply, and anything else draws the fallback section's
    // reply.
    write_rules(std::string("[hello]\r\n回复内容=world\r\n[未知命令]\r\n回复内容=不懂\r\n"));
  }
  void TearDown() override {
    // The context is destroyed first; then a tmpfs mounted by mount_small_history is detached, and
    // MNT_DETACH unmounts it lazily even while it is still busy.
    ctx_.reset();
    if (mounted_) umount2(history_dir().c_str(), MNT_DETACH);
  }

  void write_rules(const std::string& bytes) const {
    // Binary and truncating, so the bytes land as given, CR LF included, and any earlier rules are
    // replaced; several tests rewrite the rules between answers.
    std::ofstream out(rule_file_path(home), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  BotContext& ctx() {
    // Built from config as it stands at the first call, so settings a test writes into config
    // beforehand are the ones the context starts with.
    if (!ctx_) ctx_ = std::make_unique<BotContext>(config, ui);
    return *ctx_;
  }
  void answer(std::vector<IncomingMessage> messages, ReplyChannel& channel) {
    answer_messages(ctx(), messages, channel);
  }
  // The event list, top first, each row's five cells.
  std::vector<std::vector<std::string>> rows() {
    std::vector<std::vector<std::string>> out;
    // One snapshot serves every read, so the row count and the cells come from the same state of
    // the list.
    const ListRows list = ui.headless_list(ListId::kEventList).snapshot();
    for (int r = 0; r < list.row_count(); ++r) {
      std::vector<std::string> cells;
      // Five cells per row; the tests below use column 0 as the event number, 1 as the text shown,
      // 2 as the sender (member@group for groups), 3 as the clock text and 4 as the reply column.
      for (int c = 0; c < 5; ++c) cells.push_back(list.get_cell(r, c));
      out.push_back(std::move(cells));
    }
    return out;
  }
  std::vector<std::string> column(int c) {
    std::vector<std::string> out;
    // The index is cast because the column number is an int and the vector takes size_t.
    for (const auto& row : rows()) out.push_back(row[static_cast<std::size_t>(c)]);
    return out;
  }
  std::string history_dir() const { return home + "/history"; }
  // Every line of every history file, in file-name order, without their LF.
  std::vector<std::string> history_lines() const {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // The error_code overload turns a missing folder, or a file where the folder should be, into
    // an empty listing instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(history_dir(), ec)) {
      files.push_back(entry.path());
    }
    // History files are named by day, so sorting by path puts the days in order; within a file,
    // lines stay in the order they were written.
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      std::string line;
      while (std::getline(in, line)) lines.push_back(line);
    }
    return lines;
  }
  // The status texts of the status bar's first field that start with `prefix`.
  std::vector<std::string> statuses_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& text : status_log) {
      // rfind with position 0 can only match at the start, which makes this a starts-with test.
      if (text.rfind(prefix, 0) == 0) out.push_back(text);
    }
    return out;
  }
  // Mounts a tmpfs of `bytes` at the history folder: "" when mounted, else why not.
  std::string mount_small_history(std::size_t bytes) {
    // The mount point must exist first. The size option caps the tmpfs at `bytes`, and mode=0700
    // sets the mode of its root.
    std::filesystem::create_directories(history_dir());
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (mount("tmpfs", history_dir().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      // The reason is returned through strerror, so the caller can skip the test or fall back to
      // another way of blocking writes.
      return std::string("mount: ") + std::strerror(errno);
    }
    // Recorded so that TearDown detaches only what this test mounted.
    mounted_ = true;
    return {};
  }

  // Logs every text set on status field 0, then passes it on, so status_text(0) still reports the
  // current text while the log keeps the whole sequence for counting how often a note was shown.
  class StatusLog : public HeadlessWindowOps {
   public:
    explicit StatusLog(std::vector<std::string>& log) : log_(log) {}
    void set_status_text(int part, const std::string& text) override {
      if (part == 0) {
        // Several answering threads may set the status at once.
        std::lock_guard lock(mutex_);
        log_.push_back(text);
      }
      HeadlessWindowOps::set_status_text(part, text);
    }

   private:
    std::mutex mutex_;
    std::vector<std::string>& log_;
  };

  test::TempFolder temp_{"reply"};
  std::string home;
  Config config;
  // Declared before ui, which holds a reference to it: members are constructed in declaration
  // order and destroyed in reverse, so the log outlives the window object.
  std::vector<std::string> status_log;
  StatusLog ui{status_log};

 private:
  // Private and reached only through ctx(), so the context is always built lazily.
  std::unique_ptr<BotContext> ctx_;
  bool mounted_ = false;
};

// ---- guards, on a clock the test sets

using Clock = ReplyGuards::Clock;

TEST(ReplyGuardsTest, EachGuardHoldsAtItsLimitAndLetsGoWhenItsWindowHasPassed) {
  const Clock::time_point t0 = Clock::now();
  auto at = [&](double seconds) {
    // duration_cast is needed because a double-based duration does not convert implicitly to the
    // clock's integer ticks; this is what lets steps such as 9.9 s and 10.5 s land exactly.
    return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  };
  struct Step {
    double time;
    const char* sender;
    const char* reply;
    bool fallback;
    ReplyVerdict expected;
  };
  struct Case {
    const char* name;
    ReplySettings settings;
    std::vector<Step> steps;
  };
  // Two identical replies per sender within 10 s. The per-friend limit is off, so no other guard
  // gets in the way.
  ReplySettings same_only;
  same_only.same_reply_limit = 2;
  same_only.same_reply_window = 10;
  same_only.per_friend_limit = 0;
  // Three replies per friend; the steps at 59 s and 60.5 s show that the window is a minute.
  ReplySettings friend_only;
  friend_only.same_reply_limit = 0;
  friend_only.per_friend_limit = 3;
  ReplySettings cooldown;
  cooldown.fallback_cooldown = 5;
  ReplySettings all_off;
  all_off.same_reply_limit = 0;
  all_off.per_friend_limit = 0;
  all_off.fallback_cooldown = 0;
  // Same as same_only, except that its window is zero.
  ReplySettings zero_window = same_only;
  zero_window.same_reply_window = 0;

  const ReplyVerdict send = ReplyVerdict::kSend;
  // Worked example for "same reply": sends at 0 s and 1 s, and the third at 2 s is held. At 9.9 s
  // the send at 0 s is still inside the 10 s window; at 10.5 s it has left, so one more goes; at
  // 10.6 s the sends at 1 s and 10.5 s fill it again. In "per friend", the send at 0 s leaves the
  // minute by 60.5 s. In "fallback cooldown", exactly 5 s after the last fallback that went is
  // already enough.
  const Case cases[] = {
      {"same reply",
       same_only,
       {{0, "1", "a", false, send},
        {1, "1", "a", false, send},
        {2, "1", "a", false, ReplyVerdict::kSameReplyLimit},
        // Another reply, another friend: their own counts.
        {2, "1", "b", false, send},
        {2, "2", "a", false, send},
        // A held reply does not count: once the first send is 10 s old, one may go again.
        {9.9, "1", "a", false, ReplyVerdict::kSameReplyLimit},
        {10.5, "1", "a", false, send},
        {10.6, "1", "a", false, ReplyVerdict::kSameReplyLimit}}},
      {"per friend",
       friend_only,
       {{0, "1", "a", false, send},
        {1, "1", "b", false, send},
        {2, "1", "c", false, send},
        {3, "1", "d", false, ReplyVerdict::kFriendLimit},
        {3, "2", "d", false, send},
        {59, "1", "e", false, ReplyVerdict::kFriendLimit},
        {60.5, "1", "e", false, send},
        {60.6, "1", "f", false, ReplyVerdict::kFriendLimit}}},
      {"fallback cooldown",
       cooldown,
       {{0, "1", "x", true, send},
        {4, "1", "x", true, ReplyVerdict::kFallbackCooldown},
        {4, "1", "kw", false, send},
        {4, "2", "x", true, send},
        // Measured from the last fallback that went, not the held one.
        {5, "1", "x", true, send}}},
      {"zero turns them off",
       all_off,
       {{0, "1", "a", true, send},
        {0, "1", "a", true, send},
        {0, "1", "a", true, send},
        {0, "1", "a", true, send},
        {0, "1", "a", true, send},
        {0, "1", "a", true, send}}},
      {"a zero window turns the same-reply limit off",
       zero_window,
       {{0, "1", "a", false, send}, {0, "1", "a", false, send}, {0, "1", "a", false, send}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh ReplyGuards for each case, so no counts carry over between cases.
    ReplyGuards guards;
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      const Step& s = c.steps[k];
      // The arguments are settings, sender, group ("" for a friend chat), own account, reply text,
      // whether the reply is the fallback, and the time.
      EXPECT_EQ(guards.admit(c.settings, s.sender, "", "999", s.reply, s.fallback, at(s.time)),
                s.expected)
          << "step " << k;
    }
  }
}

// In this sequence, sender "1" sends four times at 0 s (twice in group 500, once in a friend chat,
// once in group 600) under a per-friend limit of 3, and none is held: each chat keeps its own
// count. Group 500 takes two sends at 0 s and two at 1 s, so member 4 is held at 2 s, and at 61 s
// the sends from 0 s have left its minute.
TEST(ReplyGuardsTest, GroupsCountPerGroupAndTheirMembersApartFromTheirFriendChats) {
  const Clock::time_point t0 = Clock::now();
  auto at = [&](int seconds) { return t0 + std::chrono::seconds(seconds); };
  ReplySettings settings;
  settings.same_reply_limit = 2;
  settings.per_friend_limit = 3;
  settings.per_group_limit = 4;
  settings.fallback_cooldown = 10;
  struct Step {
    int time;
    const char* sender;
    const char* group;
    const char* reply;
    bool fallback;
    ReplyVerdict expected;
  };
  const ReplyVerdict send = ReplyVerdict::kSend;
  const Step steps[] = {
      // The same reply: per member of a group, and apart from that member's friend chat.
      {0, "1", "500", "a", false, send},
      {0, "1", "500", "a", false, send},
      {0, "1", "500", "a", false, ReplyVerdict::kSameReplyLimit},
      {0, "1", "", "a", false, send},
      {0, "1", "600", "a", false, send},
      // Other members of group 500 fill its minute: four replies, then held for anyone.
      {1, "2", "500", "b", false, send},
      {1, "3", "500", "c", false, send},
      {2, "4", "500", "d", false, ReplyVerdict::kGroupLimit},
      // Friends and other groups do not count into it.
      {2, "4", "", "d", false, send},
      {2, "4", "600", "d", false, send},
      // The fallback cooldown is per member of a group too.
      {3, "5", "600", "?", true, send},
      {4, "5", "600", "?", true, ReplyVerdict::kFallbackCooldown},
      {4, "5", "", "?", true, send},
      // A minute after the first replies the group takes replies again.
      {61, "4", "500", "d", false, send},
  };
  ReplyGuards guards;
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    const Step& s = steps[k];
    EXPECT_EQ(guards.admit(settings, s.sender, s.group, "999", s.reply, s.fallback, at(s.time)),
              s.expected)
        << "step " << k;
  }
  // Zero turns the group limit off.
  settings.per_group_limit = 0;
  // With all three counts off, fifty members of one group are admitted at the same instant; the
  // fallback flag is false, so the cooldown plays no part.
  settings.same_reply_limit = 0;
  settings.per_friend_limit = 0;
  ReplyGuards unlimited;
  for (int k = 0; k < 50; ++k) {
    EXPECT_EQ(unlimited.admit(settings, std::to_string(k), "500", "", "a", false, t0), send);
  }
  // verdict_mark gives the prefix put before the reply in the reply column when a guard holds it.
  EXPECT_EQ(verdict_mark(ReplyVerdict::kGroupLimit), std::string("[未发送：群内回复太频繁] "));
}

TEST(ReplyGuardsTest, OwnAccountIsNeverAnsweredAndAnUnknownOneMatchesNobody) {
  ReplyGuards guards;
  ReplySettings settings;
  const auto now = Clock::now();
  // A sender equal to the own account is never answered. An empty own account matches no sender,
  // not even an empty one.
  EXPECT_EQ(guards.admit(settings, "42", "", "42", "a", false, now), ReplyVerdict::kOwnAccount);
  EXPECT_EQ(guards.admit(settings, "", "", "", "a", false, now), ReplyVerdict::kSend);
  EXPECT_EQ(guards.admit(settings, "42", "", "", "a", false, now), ReplyVerdict::kSend);
}

TEST(ReplyGuardsTest, ManyFriendsOverALongRunLeaveNoRecordsBehind) {
  // Seen through behaviour: after the sweep, a friend whose records were dropped is as new.
  ReplyGuards guards;
  ReplySettings settings;
  settings.same_reply_limit = 1;
  const auto t0 = Clock::now();
  // A thousand friends each get one "a" at t0. Friend 7's second one is held under a limit of 1,
  // and 61 s later the first 600 are admitted again as if they were new.
  for (int k = 0; k < 1000; ++k) {
    EXPECT_EQ(guards.admit(settings, std::to_string(k), "", "", "a", false, t0),
              ReplyVerdict::kSend);
  }
  EXPECT_EQ(guards.admit(settings, "7", "", "", "a", false, t0), ReplyVerdict::kSameReplyLimit);
  const auto later = t0 + std::chrono::seconds(61);
  for (int k = 0; k < 600; ++k) {
    EXPECT_EQ(guards.admit(settings, std::to_string(k), "", "", "a", false, later),
              ReplyVerdict::kSend);
  }
}

// ---- settings

TEST(ReplySettingsTest, ValuesDefaultsAndIgnoredValues) {
  struct Case {
    const char* text;
    ReplySettings expected;
    std::vector<std::string> ignored;
  };
  ReplySettings defaults;
  ReplySettings given;
  given.same_reply_limit = 3;
  given.same_reply_window = 10;
  given.per_friend_limit = 0;
  given.fallback_cooldown = 30;
  given.event_list_limit = 500;
  given.history_enabled = false;
  // history_on equals the defaults, so a value that turns history on leaves the settings as they
  // were.
  ReplySettings history_on = defaults;
  ReplySettings history_off = defaults;
  history_off.history_enabled = false;
  // The cases show that section and key names ignore case and that spaces around a value are
  // trimmed. A value that is not a whole number in range is listed as "[section] key" in file
  // order and keeps its default. Here that covers "five", -1, "2x", -30, one too large and "1e5",
  // plus "maybe" for enabled.
  const Case cases[] = {
      {"", defaults, {}},
      {"[reply]\nsame_reply_limit=3\nsame_reply_window=10\nper_friend_limit=0\n"
       "fallback_cooldown=30\nevent_list_limit=500\n[history]\nenabled=false\n",
       given,
       {}},
      {"[REPLY]\nSame_Reply_Limit = 3 \n",
       [] {
         ReplySettings s;
         s.same_reply_limit = 3;
         return s;
       }(),
       {}},
      {"[reply]\nsame_reply_limit=five\nsame_reply_window=-1\nper_friend_limit=2x\n"
       "per_group_limit=-30\nfallback_cooldown=99999999999\nevent_list_limit=1e5\n"
       "[history]\nenabled=maybe\n",
       defaults,
       {"[reply] same_reply_limit", "[reply] same_reply_window", "[reply] per_friend_limit",
        "[reply] per_group_limit", "[reply] fallback_cooldown", "[reply] event_list_limit",
        "[history] enabled"}},
      {"[reply]\nper_group_limit=0\n",
       [] {
         ReplySettings s;
         s.per_group_limit = 0;
         return s;
       }(),
       {}},
      {"[history]\nenabled=No\n", history_off, {}},
      {"[history]\nenabled=ON\n", history_on, {}},
      {"[history]\nenabled=0\n", history_off, {}},
      // A key of another section is not ours.
      {"[service]\nsame_reply_limit=1\n[window]\nenabled=false\n", defaults, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SettingsFile file;
    file.text = c.text;
    // ignored is compared as a whole vector, so both the order of the names and their count
    // matter.
    ReplySettingsRead read = read_reply_settings(file);
    EXPECT_EQ(read.settings.same_reply_limit, c.expected.same_reply_limit);
    EXPECT_EQ(read.settings.same_reply_window, c.expected.same_reply_window);
    EXPECT_EQ(read.settings.per_friend_limit, c.expected.per_friend_limit);
    EXPECT_EQ(read.settings.per_group_limit, c.expected.per_group_limit);
    EXPECT_EQ(read.settings.fallback_cooldown, c.expected.fallback_cooldown);
    EXPECT_EQ(read.settings.event_list_limit, c.expected.event_list_limit);
    EXPECT_EQ(read.settings.history_enabled, c.expected.history_enabled);
    EXPECT_EQ(read.ignored, c.ignored);
  }
}

TEST_F(ReplyStepTest, BadSettingsAreNamedOnceAndTheirDefaultsHold) {
  // "lots" is no number, so the default same-reply limit stays in force.
  config.settings.text = "[reply]\nsame_reply_limit=lots\n";
  RecordingChannel channel;
  for (int batch = 0; batch < 2; ++batch) {
    // Two batches of three identical messages from one friend: the bad key must be named in only
    // one status text across both, and the sixth reply is the first one held.
    answer({{"7", "hello", {}}, {"7", "hello", {}}, {"7", "hello", {}}}, channel);
  }
  const std::vector<std::string> named = statuses_starting("tarnwick.ini");
  ASSERT_EQ(named.size(), 1u);
  EXPECT_NE(named[0].find("[reply] same_reply_limit"), std::string::npos) << named[0];
  // The default limit of 5 holds.
  EXPECT_EQ(channel.sent().size(), 5u);
  EXPECT_EQ(column(4).back(), std::string("[未发送：重复太多] world"));
}

// ---- the step

TEST_F(ReplyStepTest, MessagesFromTheTransportsOwnAccountGetARowButNoReply) {
  // The channel reports "42" as its own account, so the first message gets its row marked and no
  // send.
  RecordingChannel channel("42");
  answer({{"42", "hello", {}}, {"7", "hello", {}}}, channel);
  EXPECT_EQ(channel.sent(), (std::vector<std::pair<std::string, std::string>>{{"7", "world"}}));
  EXPECT_EQ(column(4),
            (std::vector<std::string>{std::string("[未发送：本机账号] world"), "world"}));
}

TEST_F(ReplyStepTest, GroupMessagesAreAnsweredIntoTheirGroupAndShowItInTheSenderColumn) {
  // As the cases show, "Hi" matches in any case, 天气 matches text that holds it, and 查 matches text
  // that starts with it.
  write_rules(
      std::string("[hello]\r\n回复内容=world\r\n[Hi]\r\n回复内容=hey\r\n忽略大小写=是\r\n"
                  "[天气]\r\n回复内容=晴\r\n匹配方式=包含\r\n"
                  "[查]\r\n回复内容=查到\r\n匹配方式=开头\r\n"
                  "[未知命令]\r\n回复内容=不懂\r\n"));
  RecordingChannel channel("42");
  struct Case {
    const char* name;
    IncomingMessage message;
    // The reply column, or nullptr when the message leaves no row.
    const char8_t* reply;
    const char* sent_to;  // nullptr: nothing sent
  };
  // IncomingMessage is given as sender, text, the text the row shows in its place when set (e.g.
  // for a picture), group, and whether the bot was mentioned; an omitted last field means
  // mentioned.
  const Case cases[] = {
      {"mention, keyword", {"7", "hello", {}, "500"}, u8"world", "7@500"},
      {"mention, no keyword: the fallback", {"7", "what", {}, "500"}, u8"不懂", "7@500"},
      {"no mention, keyword", {"8", "hello", {}, "500", false}, u8"world", "8@500"},
      {"no mention, no keyword: nothing at all", {"8", "what", {}, "500", false}, nullptr, nullptr},
      {"no mention, no text", {"8", "", "[图片]", "500", false}, nullptr, nullptr},
      // Without a mention the text must be a keyword as a whole, not merely hold one.
      {"no mention, keyword in other case", {"8", "HI", {}, "500", false}, u8"hey", "8@500"},
      {"no mention, keyword held in chatter",
       {"8", "今天天气", {}, "500", false},
       nullptr,
       nullptr},
      {"no mention, text starting with a keyword",
       {"8", "查话费", {}, "500", false},
       nullptr,
       nullptr},
      {"no mention, a held keyword on its own", {"8", "天气", {}, "500", false}, u8"晴", "8@500"},
      {"mention, keyword held in chatter", {"9", "今天天气", {}, "500"}, u8"晴", "9@500"},
      {"mention, text starting with a keyword", {"9", "查话费", {}, "500"}, u8"查到", "9@500"},
      {"the bot's own account", {"42", "hello", {}, "500"}, u8"[未发送：本机账号] world", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows and sends build up across cases in one fixture, so each case is measured against the
    // counts from before it.
    const std::size_t rows_before = rows().size();
    const std::size_t sent_before = channel.sent().size();
    answer({c.message}, channel);
    const auto table = rows();
    const auto sent = channel.sent();
    if (c.reply == nullptr) {
      EXPECT_EQ(table.size(), rows_before);
    } else {
      ASSERT_EQ(table.size(), rows_before + 1);
      // A group member appears in the sender column as "member@group".
      EXPECT_EQ(table.back()[2], c.message.sender + "@500");
      EXPECT_EQ(table.back()[4], utf8(c.reply));
    }
    if (c.sent_to == nullptr) {
      EXPECT_EQ(sent.size(), sent_before);
    } else {
      ASSERT_EQ(sent.size(), sent_before + 1);
      EXPECT_EQ(sent.back().first, c.sent_to);
    }
  }
}

TEST_F(ReplyStepTest, AGroupPastItsLimitIsMarkedInTheRowWhileFriendsAreStillAnswered) {
  // Two replies per group; the same-reply limit is off so that five identical replies are not held
  // for that reason. Group 500 takes members 1 and 2, holds member 3, and group 600 and the friend
  // chat count apart.
  config.settings.text = "[reply]\nper_group_limit=2\nsame_reply_limit=0\n";
  RecordingChannel channel;
  answer({{"1", "hello", {}, "500"},
          {"2", "hello", {}, "500"},
          {"3", "hello", {}, "500"},
          {"3", "hello", {}, "600"},
          {"3", "hello", {}}},
         channel);
  EXPECT_EQ(column(4), (std::vector<std::string>{"world", "world",
                                                 std::string("[未发送：群内回复太频繁] world"),
                                                 "world", "world"}));
  EXPECT_EQ(column(2), (std::vector<std::string>{"1@500", "2@500", "3@500", "3@600", "3"}));
  EXPECT_EQ(channel.sent().size(), 4u);
}

TEST_F(ReplyStepTest, OnlyASendThatCertainlyFailedIsTriedOnceMoreAndEachOutcomeHasItsMark) {
  RecordingChannel channel;
  const SendResult lost{SendOutcome::kNotSent, std::string("连接断开")};
  const SendResult refused{SendOutcome::kRefused, std::string("返回码100")};
  const SendResult unknown{SendOutcome::kUnknown, {}};
  struct Case {
    SendResult failure;
    int failures;
    std::string reply_column;
    int attempts;
  };
  // Worked example: with `lost` failing twice, the first try and its one retry both fail, so two
  // attempts are made and the row carries the reason. A refusal with no reason gets a mark without
  // one. `unknown` is tried once only.
  const Case cases[] = {
      {lost, 0, "world", 1},
      {lost, 1, "world", 2},
      {lost, 2, std::string("[发送失败：连接断开] world"), 2},
      {refused, 1, "world", 2},
      {refused, 2, std::string("[发送失败：返回码100] world"), 2},
      {{SendOutcome::kRefused, {}}, 2, std::string("[发送失败] world"), 2},
      // It may have reached the friend: never sent again.
      {unknown, 1, std::string("[未确认] world"), 1},
  };
  // The channel's total so far; each case reads its own attempts as the difference from it.
  int attempts = 0;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    channel.fail_next(c.failures, c.failure);
    // Each case gets a new sender, since seven "hello" replies to one friend would pass the
    // default same-reply limit of 5 and be held instead of sent.
    answer({{std::to_string(n++), "hello", {}}}, channel);
    EXPECT_EQ(column(4).back(), c.reply_column);
    EXPECT_EQ(channel.attempts() - attempts, c.attempts);
    attempts = channel.attempts();
  }
  // A muted keyword sends nothing at all, so there is nothing to retry or mark.
  write_rules(std::string("[mute]\r\n回复内容=\r\n"));
  answer({{"9", "mute", {}}}, channel);
  EXPECT_EQ(column(4).back(), "");
  EXPECT_EQ(channel.attempts(), attempts);
}

TEST_F(ReplyStepTest, EventListKeepsItsNewestRowsAndNumbersOnPastTheRemovedOnes) {
  // Worked example: batches of 1, 2 and 4 make m1..m7, and a bound of 3 keeps m5..m7 numbered 5 to
  // 7, so the numbers count events and not positions. m8 then pushes out m5.
  config.settings.text = "[reply]\nevent_list_limit=3\nsame_reply_limit=0\n";
  RecordingChannel channel;
  int sent = 0;
  // Batches of 1, 2 and 4 messages: a batch larger than the bound keeps its newest rows.
  for (int size : {1, 2, 4}) {
    std::vector<IncomingMessage> batch;
    for (int k = 0; k < size; ++k) batch.push_back({"7", "m" + std::to_string(++sent), {}});
    answer(batch, channel);
  }
  EXPECT_EQ(column(0), (std::vector<std::string>{"5", "6", "7"}));
  EXPECT_EQ(column(1), (std::vector<std::string>{"m5", "m6", "m7"}));
  answer({{"7", "m8", {}}}, channel);
  EXPECT_EQ(column(0), (std::vector<std::string>{"6", "7", "8"}));
  // Every event is in the history, also those the list let go.
  EXPECT_EQ(history_lines().size(), 8u);

  // The friend list's reload empties the list: numbering starts again from 1.
  ui.list(ListId::kEventList).clear();
  answer({{"7", "m9", {}}}, channel);
  EXPECT_EQ(column(0), (std::vector<std::string>{"1"}));

  // Rows of another origin: the next number follows the row count.
  ui.list(ListId::kEventList).clear();
  // insert_row with -1 adds rows the bot did not write; the next number is then 3, one past those
  // two rows.
  for (int k = 0; k < 2; ++k) ui.list(ListId::kEventList).insert_row(-1, "x");
  answer({{"7", "m10", {}}}, channel);
  EXPECT_EQ(column(0).back(), "3");
}

TEST_F(ReplyStepTest, WithoutABoundTheListGrowsAsBefore) {
  // A bound of 0 means no bound; both counting guards are off too, so all 150 "hello" messages get
  // rows numbered 1 to 150.
  config.settings.text = "[reply]\nevent_list_limit=0\nsame_reply_limit=0\nper_friend_limit=0\n";
  RecordingChannel channel;
  std::vector<IncomingMessage> batch(150, {"7", "hello", {}});
  answer(batch, channel);
  EXPECT_EQ(rows().size(), 150u);
  EXPECT_EQ(column(0).back(), "150");
}

// ---- history

TEST(HistoryLineTest, OneLinePerEventWithItsTextsEscaped) {
  // Every field below ten is zero-padded in the line that history_line writes.
  LocalTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 4;
  t.hour = 5;
  t.minute = 6;
  t.second = 7;
  struct Case {
    std::string received;
    std::string expected_field;
  };
  // Tab, CR and LF become a backslash and a letter, and a backslash is doubled. A text holding a
  // backslash and "n" thus stays apart from an escaped line break.
  const Case cases[] = {
      {"plain", "plain"},
      {"a\tb", "a\\tb"},
      {"a\r\nb\nc\rd", "a\\r\\nb\\nc\\rd"},
      {"back\\slash\\n", "back\\\\slash\\\\n"},
      {std::string("你好"), std::string("你好")},
      // The second byte of 乗 in code page 936 is a backslash: not escaped, as UTF-8 has none.
      {std::string("乗俓"), std::string("乗俓")},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    // The fields are time, sender, received text, reply and an optional group; without a group the
    // line still ends with a tab before its LF, an empty fifth field.
    const std::string line = history_line({t, "12345", c.received, std::string("回复\t一")});
    EXPECT_EQ(line, "2026-03-04 05:06:07\t12345\t" + c.expected_field + "\t" +
                        std::string("回复\\t一") + "\t\n");
  }
  // A group member's message names its group in the last column.
  EXPECT_EQ(history_line({t, "12345", "hi", "yo", "30003"}),
            "2026-03-04 05:06:07\t12345\thi\tyo\t30003\n");
  // One file per day under "<home>/history", with a .tsv extension.
  EXPECT_EQ(history_path("/h", t), "/h/history/2026-03-04.tsv");
}

TEST_F(ReplyStepTest, HistoryHoldsEveryRowAsItIsAddedWithPrivateModes) {
  RecordingChannel channel;
  answer({{"7", "hello", {}},
          {"8", "line\nbreak", std::string("[图片]")},
          {"9", "hello", {}, "30003"}},
         channel);
  const std::vector<std::string> lines = history_lines();
  ASSERT_EQ(lines.size(), 3u);
  const auto table = rows();
  const std::string groups[] = {"", "", "30003"};
  for (std::size_t k = 0; k < 3; ++k) {
    // time, sender, the text the row shows, the reply column, the group.
    std::vector<std::string> parts;
    // Splits on every tab, pushing the field before each tab and the rest after the last one; a
    // trailing empty field still counts, so friend lines also give five parts.
    for (std::string_view rest = lines[k];;) {
      const std::size_t tab = rest.find('\t');
      parts.emplace_back(rest.substr(0, tab));
      if (tab == std::string_view::npos) break;
      rest.remove_prefix(tab + 1);
    }
    ASSERT_EQ(parts.size(), 5u) << lines[k];
    // substr(11) drops the ten-character date and its space, leaving the clock text that column 3
    // shows.
    EXPECT_EQ(parts[0].substr(11), table[k][3]);  // the row's clock text
    EXPECT_EQ(parts[1] + (groups[k].empty() ? "" : "@" + groups[k]), table[k][2]);
    // Row cells hold raw text and history fields hold escaped text, so they are compared through
    // history_field.
    EXPECT_EQ(parts[2], history_field(table[k][1]));
    EXPECT_EQ(parts[3], history_field(table[k][4]));
    EXPECT_EQ(parts[4], groups[k]);
  }
  // substr(20) skips the 19-character timestamp and its tab. The row shows the given picture text
  // instead of "line\nbreak", and that text is no keyword, so the reply is the fallback.
  EXPECT_EQ(lines[1].substr(20), "8\t" + std::string("[图片]") + "\t" + std::string("不懂") + "\t");
  EXPECT_EQ(lines[2].substr(20), "9\thello\tworld\t30003");

  struct stat folder {};
  ASSERT_EQ(stat(history_dir().c_str(), &folder), 0);
  // Only the owner may use the folder (0700) and its files (0600).
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  for (const auto& entry : std::filesystem::directory_iterator(history_dir())) {
    struct stat file {};
    ASSERT_EQ(stat(entry.path().c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(entry.path().extension(), ".tsv");
  }
}

TEST_F(ReplyStepTest, HistoryCanBeTurnedOff) {
  config.settings.text = "[history]\nenabled=false\n";
  RecordingChannel channel;
  answer({{"7", "hello", {}}}, channel);
  EXPECT_EQ(rows().size(), 1u);
  // With history off the folder is never even created.
  EXPECT_FALSE(std::filesystem::exists(history_dir()));
}

TEST_F(ReplyStepTest, HistoryLinesFollowTheRowsOrderUnderConcurrentEvents) {
  config.settings.text = "[reply]\nsame_reply_limit=0\nper_friend_limit=0\n";
  RecordingChannel channel;
  BotContext& bot = ctx();
  constexpr int kThreads = 4;
  constexpr int kBatches = 40;
  std::vector<std::thread> threads;
  // Four threads each answer 40 batches of two messages under a sender of their own, with both
  // counting guards off so no reply is held.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int b = 0; b < kBatches; ++b) {
        const std::string sender = std::to_string(100 + t);
        std::vector<IncomingMessage> batch{
            {sender, "t" + std::to_string(t) + "b" + std::to_string(b) + "a", {}},
            {sender, "t" + std::to_string(t) + "b" + std::to_string(b) + "z", {}}};
        answer_messages(bot, batch, channel);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  const auto table = rows();
  const std::vector<std::string> lines = history_lines();
  ASSERT_EQ(table.size(), static_cast<std::size_t>(kThreads * kBatches * 2));
  ASSERT_EQ(lines.size(), table.size());
  for (std::size_t k = 0; k < table.size(); ++k) {
    // Numbers run 1 to 320 with no gap, and each history line matches its row in sender and text;
    // interleaved batches must add rows and history lines in one order.
    EXPECT_EQ(table[k][0], std::to_string(k + 1));
    const std::string expected = table[k][2] + "\t" + table[k][1] + "\t";
    // Compares the sender and text fields that follow the 20-character timestamp prefix.
    EXPECT_EQ(lines[k].substr(20, expected.size()), expected) << "line " << k;
  }
}

TEST_F(ReplyStepTest, AHistoryThatCannotBeWrittenNeverStopsAReplyAndIsToldOnce) {
  // A file where the folder should be: no user, root included, can write below it.
  { std::ofstream(history_dir()) << "in the way"; }
  RecordingChannel channel;
  // Three separate answers: every reply is still sent and gets its row, while the failure is shown
  // only once.
  for (int k = 0; k < 3; ++k) answer({{"7", "hello", {}}}, channel);
  EXPECT_EQ(channel.sent().size(), 3u);
  EXPECT_EQ(rows().size(), 3u);
  const auto told = statuses_starting(std::string("历史记录写入失败"));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("history"), std::string::npos) << told[0];
}

TEST_F(ReplyStepTest, TheHistoryNoteStandsBesideTheLoginAndGoesWithTheNextWrite) {
  // The login phase gives the status a text, and the history note must be appended to it, not
  // replace it.
  set_login_phase(ctx().web_client(), LoginPhase::kOnline);
  { std::ofstream(history_dir()) << "in the way"; }
  RecordingChannel channel;
  answer({{"7", "hello", {}}}, channel);
  const std::string told = ui.status_text(0);
  EXPECT_EQ(told.rfind("验证成功.. 历史记录写入失败：", 0), 0u) << told;
  // The reason is given in the local language; the English library text must not appear.
  EXPECT_NE(told.find("目录不存在"), std::string::npos) << "the reason in words: " << told;
  EXPECT_EQ(told.find("directory"), std::string::npos) << told;

  // The disk is put right: the next batch's lines are written and the note goes.
  std::filesystem::remove(history_dir());
  answer({{"7", "hello", {}}}, channel);
  EXPECT_EQ(ui.status_text(0), "验证成功..");
  EXPECT_EQ(history_lines().size(), 1u);
  // The login's phase changing meanwhile is still shown with a note up.
  std::filesystem::remove_all(history_dir());
  { std::ofstream(history_dir()) << "in the way again"; }
  answer({{"7", "hello", {}}}, channel);
  // A phase change made while a note is up shows the new phase's text followed by the same note.
  set_login_phase(ctx().web_client(), LoginPhase::kReconnecting);
  EXPECT_EQ(ui.status_text(0).rfind("会话中断，正在重新登录.. 历史记录写入失败：", 0), 0u)
      << ui.status_text(0);
}

TEST_F(ReplyStepTest, BadPatternsAreNamedUntilAVersionOfTheRulesWithoutThem) {
  set_login_phase(ctx().web_client(), LoginPhase::kOnline);
  // "(open" is an unbalanced pattern for the regular-expression match type, so it is named in the
  // status after the login text until rules without it are loaded.
  write_rules(
      std::string("[(open]\r\n回复内容=x\r\n匹配方式=正则\r\n[hello]\r\n回复内容=world\r\n"));
  RecordingChannel channel;
  answer({{"7", "hello", {}}}, channel);
  const std::string told = ui.status_text(0);
  EXPECT_EQ(told.rfind("验证成功.. ", 0), 0u) << told;
  EXPECT_NE(told.find("(open"), std::string::npos) << told;
  write_rules(std::string("[hello]\r\n回复内容=world\r\n"));
  answer({{"7", "hello", {}}}, channel);
  EXPECT_EQ(ui.status_text(0), "验证成功..");
}

TEST_F(ReplyStepTest, AFullDiskNeverStopsAReply) {
  // 64 KiB of tmpfs. If mounting fails as root the test is skipped, since root is not stopped by
  // permission bits; any other user gets a read-only folder instead.
  std::string cannot = mount_small_history(64 * 1024);
  if (!cannot.empty()) {
    if (geteuid() == 0) GTEST_SKIP() << "no tmpfs to fill (" << cannot << ")";
    // A read-only folder stops a user other than root.
    std::filesystem::create_directories(history_dir());
    std::filesystem::permissions(
        history_dir(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  } else {
    // Fill it up.
    int fd = ::open((history_dir() + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    // Writes until write returns 0 or -1, i.e. until the tmpfs is full.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  RecordingChannel channel;
  // Each reply still goes out and shows its plain text, and the write failure is shown only once
  // across three answers.
  for (int k = 0; k < 3; ++k) answer({{"7", "hello", {}}}, channel);
  EXPECT_EQ(channel.sent().size(), 3u);
  EXPECT_EQ(column(4), (std::vector<std::string>{"world", "world", "world"}));
  EXPECT_EQ(statuses_starting(std::string("历史记录写入失败")).size(), 1u);
}

TEST_F(ReplyStepTest, AWriteCutShortByAFullDiskLeavesNoHalfLine) {
  std::string cannot = mount_small_history(64 * 1024);
  if (!cannot.empty()) GTEST_SKIP() << "no tmpfs to fill (" << cannot << ")";
  // Full but for one page: a batch of lines longer than that is written in part.
  int fd = ::open((history_dir() + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  off_t size = 0;
  for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
  // Shrinking the filler by one page leaves 4096 bytes free, fewer than 200 history lines need, so
  // their write is cut short part of the way through.
  ASSERT_EQ(::ftruncate(fd, size - 4096), 0);
  ::close(fd);

  RecordingChannel channel;
  answer(std::vector<IncomingMessage>(200, {"7", "hello", {}}), channel);
  EXPECT_EQ(rows().size(), 200u);
  EXPECT_EQ(statuses_starting(std::string("历史记录写入失败")).size(), 1u);
  // What a reader of the history finds: whole lines, or none.
  for (const auto& entry : std::filesystem::directory_iterator(history_dir())) {
    // The filler is not history and has no line end, so it is left out of the check.
    if (entry.path().filename() == "filler") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Every history file must be empty or end with LF: a line the write could not finish must not
    // be left in it.
    EXPECT_TRUE(text.empty() || text.back() == '\n') << entry.path() << ": " << text.size();
  }
}

}  // namespace
}  // namespace tarnwick
