#include "onebot/frame_json.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "text/utf8_chars.h"

namespace tarnwick::onebot {

namespace {

using nlohmann::json;

// A run of blanks longer than this is shown to the parser as its first blank alone.
constexpr std::size_t kLongBlankRun = 64;

// A stretch of the frame the parser is not shown: a long text's contents (the parser then
// sees an empty text, which the builder replaces by the decoded one), or a long run of
// blanks after its first.
struct Cut {
  std::size_t from = 0;
  std::size_t to = 0;
  bool text = false;
};

struct Scan {
  bool too_deep = false;
  std::vector<Cut> cuts;  // in the frame's order, none overlapping
};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One pass over the frame: its nesting depth, counted outside texts (stops past the limit),
// and the stretches to cut.
Scan scan_frame(std::string_view text, std::size_t long_text) {
  Scan scan;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      end = std::min(end, text.size());
      // An unclosed text is cut to the end: the parser then fails at once.
      if (end - (i + 1) > long_text) scan.cuts.push_back({i + 1, end, true});
      i = end;
    } else if (is_blank(c)) {
      std::size_t end = i + 1;
      while (end < text.size() && is_blank(text[end])) ++end;
      if (end - i > kLongBlankRun) scan.cuts.push_back({i + 1, end, false});
      i = end - 1;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) {
        scan.too_deep = true;
        return scan;
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return scan;
}

// The frame's bytes as the parser reads them: the cuts left out. Entering a cut text, it
// notes which one, for the builder to take up when the parser hands it that (empty) text;
// the parser reads no further before it does.
class CutReader {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CutReader(std::string_view text, std::size_t pos, const std::vector<Cut>& cuts,
            const Cut*& entered)
      : text_(text.data()), pos_(pos), cuts_(&cuts), entered_(&entered) {}

  reference operator*() const { return text_[pos_]; }
  CutReader& operator++() {
    ++pos_;
    if (next_ < cuts_->size() && (*cuts_)[next_].from == pos_) {
      const Cut& cut = (*cuts_)[next_++];
      pos_ = cut.to;
      if (cut.text) *entered_ = &cut;
    }
    return *this;
  }
  CutReader operator++(int) {
    CutReader before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CutReader& other) const { return pos_ == other.pos_; }
  bool operator!=(const CutReader& other) const { return pos_ != other.pos_; }

 private:
  const char* text_;
  std::size_t pos_;
  std::size_t next_ = 0;
  const std::vector<Cut>* cuts_;
  const Cut** entered_;
};

// Builds the value as the library's own builder does (a repeated member name: the last one
// counts), but moves each text into its place instead of copying it, and takes the cut texts
// from the frame.
class FrameBuilder {
 public:
  FrameBuilder(json& root, std::string_view frame, const Cut*& entered)
      : root_(root), frame_(frame), entered_(entered) {}

  bool null() { return put(nullptr) != nullptr; }
  bool boolean(bool value) { return put(value) != nullptr; }
  bool number_integer(json::number_integer_t value) { return put(value) != nullptr; }
  bool number_unsigned(json::number_unsigned_t value) { return put(value) != nullptr; }
  bool number_float(json::number_float_t value, const json::string_t&) {
    return put(value) != nullptr;
  }
  bool string(json::string_t& value) {
    const bool echo = echo_next_;
    if (const Cut* cut = take_cut()) {
      const std::string_view raw = frame_.substr(cut->from, cut->to - cut->from);
      // A cut echo is longer than any of the bot's: checked, not kept.
      if (echo) return decode_json_text(raw, nullptr) && put(json::string_t()) != nullptr;
      json::string_t decoded;
      decoded.reserve(raw.size());
      return decode_json_text(raw, &decoded) && put(std::move(decoded)) != nullptr;
    }
    if (echo && value.size() > kLongestEcho) return put(json::string_t()) != nullptr;
    return put(std::move(value)) != nullptr;
  }
  // JSON text holds none.
  bool binary(json::binary_t&) { return false; }
  bool key(json::string_t& name) {
    json::string_t taken;
    if (const Cut* cut = take_cut()) {
      if (!decode_json_text(frame_.substr(cut->from, cut->to - cut->from), &taken)) return false;
    } else {
      taken = std::move(name);
    }
    echo_next_ = stack_.size() == 1 && taken == "echo";
    member_ = &stack_.back()->get_ref<json::object_t&>()[std::move(taken)];
    return true;
  }
  bool start_object(std::size_t) { return open(json::value_t::object); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::value_t::array); }
  bool end_array() { return close(); }
  template <class Error>
  bool parse_error(std::size_t, const std::string&, const Error&) {
    return false;
  }

 private:
  const Cut* take_cut() {
    const Cut* cut = entered_;
    entered_ = nullptr;
    return cut;
  }

  // Places a value where the parser is: the root, the next element of an array, or the
  // member whose name came last.
  template <class Value>
  json* put(Value&& value) {
    echo_next_ = false;
    if (stack_.empty()) {
      root_ = json(std::forward<Value>(value));
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      auto& array = parent.get_ref<json::array_t&>();
      array.emplace_back(std::forward<Value>(value));
      return &array.back();
    }
    *member_ = json(std::forward<Value>(value));
    return member_;
  }
  bool open(json::value_t kind) {
    stack_.push_back(put(kind));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  json& root_;
  std::string_view frame_;
  const Cut*& entered_;
  std::vector<json*> stack_;
  json* member_ = nullptr;
  bool echo_next_ = false;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of "\uXXXX" at `pos`, or -1.
long code_unit_at(std::string_view raw, std::size_t pos) {
  if (pos + 6 > raw.size() || raw[pos] != '\\' || raw[pos + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    const int digit = hex_digit(raw[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The escape at `pos` decoded into `out` (when not null); its length in the text, 0 when it
// is no valid escape.
std::size_t decode_escape(std::string_view raw, std::size_t pos, std::string* out) {
  if (pos + 1 >= raw.size()) return 0;
  char plain = 0;
  switch (raw[pos + 1]) {
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
    case '/':
      plain = '/';
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      return 0;
  }
  if (plain != 0) {
    if (out) out->push_back(plain);
    return 2;
  }
  const long first = code_unit_at(raw, pos);
  if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return 0;
  char32_t cp = static_cast<char32_t>(first);
  std::size_t length = 6;
  if (first >= 0xD800 && first <= 0xDBFF) {
    const long second = code_unit_at(raw, pos + 6);
    if (second < 0xDC00 || second > 0xDFFF) return 0;
    cp = 0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) +
         (static_cast<char32_t>(second) - 0xDC00);
    length = 12;
  }
  if (out) append_utf8(*out, cp);
  return length;
}

}  // namespace

bool decode_json_text(std::string_view raw, std::string* out) {
  // Stretches without escapes are copied whole.
  std::size_t plain_from = 0;
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto byte = static_cast<unsigned char>(raw[i]);
    if (byte == '\\') {
      if (out) out->append(raw.substr(plain_from, i - plain_from));
      const std::size_t length = decode_escape(raw, i, out);
      if (length == 0) return false;
      i += length;
      plain_from = i;
    } else if (byte < 0x20 || byte == '"') {
      return false;
    } else if (byte < 0x80) {
      ++i;
    } else {
      const std::size_t length = utf8_sequence_length(raw, i);
      if (length == 0) return false;
      i += length;
    }
  }
  if (out) out->append(raw.substr(plain_from));
  return true;
}

std::optional<json> parse_frame_json(std::string_view utf8, std::size_t long_text) {
  const Scan scan = scan_frame(utf8, long_text);
  if (scan.too_deep) return std::nullopt;
  const Cut* entered = nullptr;
  json value;
  FrameBuilder builder(value, utf8, entered);
  CutReader first(utf8, 0, scan.cuts, entered);
  CutReader last(utf8, utf8.size(), scan.cuts, entered);
  if (!json::sax_parse(first, last, &builder)) return std::nullopt;
  return value;
}

}  // namespace tarnwick::onebot
