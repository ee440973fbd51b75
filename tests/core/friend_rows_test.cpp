#include <gtest/gtest.h>

#include "core/friend_list.h"
#include "core/friend_records.h"
#include "regex/regex_object.h"

namespace tarnwick {
namespace {

std::string friend_record(int face, const std::string& nick, const std::string& uin) {
  return "{\"face\":" + std::to_string(face) + ",\"flag\":0,\"nick\":\"" + nick +
         "\",\"uin\":" + uin + "}";
}

std::string vip_record(int level, const std::string& uin) {
  return "{\"vip_level\":" + std::to_string(level) + ",\"u\":" + uin + ",\"is_vip\":0}";
}

std::string response(const std::vector<std::string>& friends,
                     const std::vector<std::string>& vips) {
  auto join = [](const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
  };
  return "{\"retcode\":0,\"result\":{\"friends\":[],\"marknames\":[],\"categories\":[],"
         "\"vipinfo\":[" +
         join(vips) + "],\"info\":[" + join(friends) + "]}}";
}

TEST(FriendRowsTest, EachFriendRecordGivesARowInOrder) {
  auto rows = read_friend_rows(
      response({friend_record(1, "甲", "111"), friend_record(2, "b\\\"q", "222"),
                friend_record(3, "c", "333")},
               {vip_record(0, "111"), vip_record(1, "222"), vip_record(6, "333")}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].nick, "甲");
  EXPECT_EQ(rows[0].uin, "111");
  EXPECT_EQ(rows[0].online_mark, "不在线");
  // The nickname is shown as the answer has it, escapes and all.
  EXPECT_EQ(rows[1].nick, "b\\\"q");
  EXPECT_EQ(rows[1].online_mark, "在线");
  EXPECT_EQ(rows[2].uin, "333");
  EXPECT_EQ(rows[2].online_mark, "在线");
}

TEST(FriendRowsTest, VipRecordsPairByPositionAndLateFriendsByNumber) {
  // The records are paired by position even when their numbers differ; friends past the
  // last vip record look for the record of their own number.
  auto rows =
      read_friend_rows(response({friend_record(1, "a", "111"), friend_record(1, "b", "222"),
                                 friend_record(1, "c", "333"), friend_record(1, "d", "444")},
                                {vip_record(1, "333"), vip_record(0, "111")}));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].online_mark, "在线");
  EXPECT_EQ(rows[1].online_mark, "不在线");
  EXPECT_EQ(rows[2].online_mark, "在线");
  EXPECT_EQ(rows[3].online_mark, "不在线");
}

TEST(FriendRowsTest, VipRecordsWithoutNumbersArePairedByPosition) {
  auto rows =
      read_friend_rows(response({friend_record(1, "a", "111"), friend_record(1, "b", "222")},
                                {vip_record(0, "9"), vip_record(3, "8")}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].online_mark, "不在线");
  EXPECT_EQ(rows[1].online_mark, "在线");
}

TEST(FriendRowsTest, AMalformedRecordNeverMergesWithTheNextOne) {
  // Each malformed record stands in front of a normal one; only the normal one gives a row,
  // and its values are its own.
  const std::string malformed[] = {
      R"({"face":0,"flag":0,"uin":1,"nick":"a"})",  // members in another order
      R"({"face":0,"nick":"a","flag":0,"uin":1})",
      R"({"face":0,"flag":0,"nick":"a"})",         // no uin
      R"({"face":0,"flag":0,"nick":"a","uin":1)",  // no closing brace
      R"({"face":0,"flag":{"x":1},"nick":"a","uin":1})",
  };
  for (const std::string& bad : malformed) {
    auto rows = read_friend_rows(response({bad, friend_record(7, "b", "222")}, {}));
    ASSERT_EQ(rows.size(), 1u) << bad;
    EXPECT_EQ(rows[0].nick, "b") << bad;
    EXPECT_EQ(rows[0].uin, "222") << bad;
  }
  // Braces and escaped quotes inside a nickname are part of it.
  auto rows = read_friend_rows(response({friend_record(1, "{a} \\\"}", "1")}, {}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].nick, "{a} \\\"}");
}

TEST(FriendRowsTest, AnswersWithoutRecordsGiveNoRows) {
  EXPECT_TRUE(read_friend_rows("").empty());
  EXPECT_TRUE(read_friend_rows("{\"retcode\":100001}").empty());
  // Members in another order are not a friend record.
  EXPECT_TRUE(
      read_friend_rows(response({"{\"uin\":1,\"face\":0,\"flag\":0,\"nick\":\"a\"}"}, {})).empty());
}

TEST(FriendRowsTest, OnlyAnAnswerWithoutRetcodeZeroIsAFailedList) {
  const struct {
    std::string answer;
    bool failed;
  } cases[] = {
      {"", true},
      {"<html><body>500 Internal Server Error</body></html>", true},
      {"\x01\x02garbage", true},
      {"{\"retcode\":100001}", true},
      {"{\"retcode\":01}", true},
      {"{\"retcode\":\"0\"}", true},
      // An account without friends is no failure.
      {response({}, {}), false},
      {"{\"retcode\" : 0,\"result\":{}}", false},
      {"{\"retcode\":0}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(friend_answer_failed(c.answer), c.failed);
  }
}

TEST(FriendRowsTest, RecordsAreReadAsTheFriendAndVipPatternsMatchThem) {
  // The records are read by hand, for memory; these patterns say what a record is. Each text
  // is read both ways and must give the same records, in the same order.
  constexpr const char* kFriendPattern =
      R"re({"face":([^{}",]*),"flag":([^{}",]*),"nick":"((?:[^"\\]|\\.)*)","uin":([^{}",]*)})re";
  constexpr const char* kVipPattern =
      R"re({"vip_level":([^{}",]*),"u":([^{}",]*),"is_vip":([^{}",]*)})re";
  const std::string texts[] = {
      response({friend_record(1, "a", "1"), friend_record(2, "b", "2")},
               {vip_record(1, "1"), vip_record(0, "2")}),
      // Escapes, braces and the quote's look-alikes in a nickname.
      friend_record(1, "x\\\"}{\\\\", "7") + friend_record(1, "{\\\"face\\\":", "8"),
      friend_record(1, "甲\\u2605乙", "9"),
      // A record cut off, at the end and in front of a whole one.
      R"({"face":1,"flag":0,"nick":"a\)",
      R"({"face":1,"flag":0,"nick":"a)" + friend_record(2, "b", "2"),
      R"({"face":1,"flag":0,"nick":"a","uin":1)" + friend_record(2, "b", "2"),
      // A record that starts inside a broken one.
      R"({"face":{"face":3,"flag":0,"nick":"c","uin":3})",
      R"({"vip_level":1,"u":{"vip_level":2,"u":5,"is_vip":1}{"vip_level":,"u":,"is_vip":})",
      // Empty values, blanks and line breaks inside values.
      R"({"face":,"flag":,"nick":"","uin":})" + std::string("{\"face\":1 \n,\"flag\":\t,") +
          R"("nick":"n","uin": 5})",
      // The text ends at its first zero byte, as the answer's text does.
      friend_record(1, "a", "1") + std::string(1, '\0') + friend_record(2, "b", "2"),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    RegexObject friends;
    ASSERT_TRUE(friends.execute(kFriendPattern, text, true, true, true, false));
    FriendRecordReader friend_reader(text);
    for (int i = 1; i <= friends.match_count(); ++i) {
      std::optional<FriendRecord> record = friend_reader.next();
      ASSERT_TRUE(record) << i;
      EXPECT_EQ(record->face, friends.submatch_text(i, 1));
      EXPECT_EQ(record->flag, friends.submatch_text(i, 2));
      EXPECT_EQ(record->nick, friends.submatch_text(i, 3));
      EXPECT_EQ(record->uin, friends.submatch_text(i, 4));
    }
    EXPECT_FALSE(friend_reader.next());

    RegexObject vips;
    ASSERT_TRUE(vips.execute(kVipPattern, text, true, true, true, false));
    VipRecordReader vip_reader(text);
    for (int i = 1; i <= vips.match_count(); ++i) {
      std::optional<VipRecord> record = vip_reader.next();
      ASSERT_TRUE(record) << i;
      EXPECT_EQ(record->vip_level, vips.submatch_text(i, 1));
      EXPECT_EQ(record->u, vips.submatch_text(i, 2));
      EXPECT_EQ(record->is_vip, vips.submatch_text(i, 3));
    }
    EXPECT_FALSE(vip_reader.next());
  }
}

TEST(FriendRowsTest, ALimitKeepsTheFirstFriendsAndCountsThemAll) {
  // Past the last vip record, a friend kept takes the record of its own number even when
  // that record stands behind the ones paired by position.
  const std::string text = response({friend_record(1, "a", "1"), friend_record(1, "b", "2"),
                                     friend_record(1, "c", "3"), friend_record(1, "d", "4")},
                                    {vip_record(0, "1"), vip_record(1, "2")});
  std::size_t total = 0;
  auto rows = read_friend_rows(text, 2, total);
  EXPECT_EQ(total, 4u);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].nick, "b");
  EXPECT_EQ(rows[1].online_mark, "在线");
  rows = read_friend_rows(response({friend_record(1, "a", "1"), friend_record(1, "b", "2")},
                                   {vip_record(0, "1"), vip_record(0, "9"), vip_record(1, "2")}),
                          0, total);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(total, 2u);
}

}  // namespace
}  // namespace tarnwick
