/*
 * Finds friend and vip records by the text each one starts with, then matches their members in
 * order through RecordMatch, keeping views into the reader's text rather than copies.
 * RecordReader::next searches on from its place for the start text of its record kind and tries
 * friend_at or vip_at there. On a miss it searches again one byte further on. record_at and
 * kRecordStart choose the matching function and start text by record type, so one reader template
 * serves both kinds.
 */
#include "core/friend_records.h"

#include <type_traits>

#include "text/encoding.h"

namespace tarnwick {

namespace {

// Matching one record at a place: each step moves `pos` on, or fails.
struct RecordMatch {
  std::string_view text;
  std::size_t pos;

  bool literal(std::string_view expected) {
    // Near the end substr returns fewer bytes, so a literal that would run past the text compares
    // unequal and fails.
    if (text.substr(pos, expected.size()) != expected) return false;
    pos += expected.size();
    return true;
  }

  // A plain value: up to the first { } " or , (possibly nothing).
  std::string_view value() {
    const std::size_t begin = pos;
    while (pos < text.size()) {
      const char c = text[pos];
      if (c == '{' || c == '}' || c == '"' || c == ',') break;
      ++pos;
    }
    return text.substr(begin, pos - begin);
  }

  // A JSON string's contents up to its closing quote, which stays unread: a backslash takes
  // the byte behind it along. Nothing when the text ends first.
  std::optional<std::string_view> string_contents() {
    const std::size_t begin = pos;
    while (pos < text.size() && text[pos] != '"') {
      // A backslash as the last byte takes pos one past the end; the check below treats that as no
      // closing quote.
      pos += text[pos] == '\\' ? 2 : 1;
    }
    if (pos >= text.size()) return std::nullopt;
    return text.substr(begin, pos - begin);
  }
};

constexpr std::string_view kFriendStart = "{\"face\":";
constexpr std::string_view kVipStart = "{\"vip_level\":";

std::optional<FriendRecord> friend_at(std::string_view text, std::size_t& pos) {
  // The caller's pos moves only on a full match, so a failed match leaves its place unchanged.
  RecordMatch m{text, pos + kFriendStart.size()};
  FriendRecord record;
  record.face = m.value();
  if (!m.literal(",\"flag\":")) return std::nullopt;
  record.flag = m.value();
  if (!m.literal(",\"nick\":\"")) return std::nullopt;
  std::optional<std::string_view> nick = m.string_contents();
  if (!nick) return std::nullopt;
  record.nick = *nick;
  if (!m.literal("\",\"uin\":")) return std::nullopt;
  record.uin = m.value();
  // The uin must close the record: in {"face":1,"flag":0,"nick":"a","uin":5,"x":1} the value stops
  // at the comma, and this check fails.
  if (!m.literal("}")) return std::nullopt;
  pos = m.pos;
  return record;
}

std::optional<VipRecord> vip_at(std::string_view text, std::size_t& pos) {
  RecordMatch m{text, pos + kVipStart.size()};
  VipRecord record;
  record.vip_level = m.value();
  if (!m.literal(",\"u\":")) return std::nullopt;
  record.u = m.value();
  if (!m.literal(",\"is_vip\":")) return std::nullopt;
  record.is_vip = m.value();
  if (!m.literal("}")) return std::nullopt;
  pos = m.pos;
  return record;
}

template <class Record>
std::optional<Record> record_at(std::string_view text, std::size_t& pos);
template <>
std::optional<FriendRecord> record_at(std::string_view text, std::size_t& pos) {
  return friend_at(text, pos);
}
template <>
std::optional<VipRecord> record_at(std::string_view text, std::size_t& pos) {
  return vip_at(text, pos);
}

template <class Record>
constexpr std::string_view kRecordStart =
    std::is_same_v<Record, FriendRecord> ? kFriendStart : kVipStart;

}  // namespace

template <class Record>
RecordReader<Record>::RecordReader(std::string_view text) : text_(up_to_zero(text)) {}

// The next record behind the place reached, leftmost first.
template <class Record>
std::optional<Record> RecordReader<Record>::next() {
  for (std::size_t found = text_.find(kRecordStart<Record>, pos_); found != std::string_view::npos;
       found = text_.find(kRecordStart<Record>, found + 1)) {
    std::size_t end = found;
    if (std::optional<Record> record = record_at<Record>(text_, end)) {
      pos_ = end;
      return record;
    }
  }
  // With pos_ at the end, later calls find nothing and return nullopt at once.
  pos_ = text_.size();
  return std::nullopt;
}

// The member definitions exist only in this file, so these two record kinds are the only ones
// callers can use.
template class RecordReader<FriendRecord>;
template class RecordReader<VipRecord>;

}  // namespace tarnwick
