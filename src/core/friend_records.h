#pragma once
// The records of a get_user_friends2 answer, read one at a time where they stand in the
// answer: nothing of the answer is copied, so a large answer costs no memory beyond itself.
//
// A friend record is {"face":F,"flag":G,"nick":"N","uin":U} and a vip record
// {"vip_level":L,"u":U,"is_vip":V}, members in this order, without blanks. Each value but the
// nickname stops at the first of { } " , (so a malformed record cannot run on into the next
// one); the nickname is a JSON string's contents, escapes kept, and may hold braces. A place
// where a record does not match is passed over, and the search goes on just behind the place
// where it began; after a match it goes on behind the match.

#include <optional>
#include <string_view>

namespace tarnwick {

struct FriendRecord {
  std::string_view face;
  std::string_view flag;
  std::string_view nick;  // escapes not decoded
  std::string_view uin;
};

struct VipRecord {
  std::string_view vip_level;
  std::string_view u;
  std::string_view is_vip;
};

// Reads the records of one kind (FriendRecord or VipRecord) of a text, walking it once, front
// to back. The text ends at its first zero byte.
template <class Record>
class RecordReader {
 public:
  explicit RecordReader(std::string_view text);
  std::optional<Record> next();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

using FriendRecordReader = RecordReader<FriendRecord>;
using VipRecordReader = RecordReader<VipRecord>;

}  // namespace tarnwick
