// Prints the cost of the per-message text path beside baselines measured in the same run.
// Nothing is asserted.
//
// The path of one message: the poll answer's body is taken as it came, the message text is
// cut out of it, looked up in the rule text, and the reply is URL-encoded into the send body.
// The text has been UTF-8 from end to end since the program stopped working in GBK; the GBK
// path it replaced (the body converted to GBK, the search and cut over GBK, the reply
// converted back to UTF-8 for the body) is measured beside it with the same conversions.
#include <time.h>

#include <cstdio>
#include <string>

#include "text/encoding.h"
#include "text/text_between.h"
#include "text/text_search.h"

namespace {

double now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

template <class F>
double ns_per_call(int rounds, F&& f) {
  size_t sink = 0;
  const double start = now_ns();
  for (int i = 0; i < rounds; ++i) sink += f();
  const double elapsed = now_ns() - start;
  if (sink == 42) std::puts("");  // keeps the work from being optimised away
  return elapsed / rounds;
}

// `piece` repeated to about one megabyte.
std::string megabyte_of(const std::string& piece) {
  std::string text;
  text.reserve((1 << 20) + piece.size());
  while (text.size() < (1 << 20)) text += piece;
  return text;
}

struct MessagePath {
  std::string body;   // the poll answer, UTF-8
  std::string rules;  // the rule text
};

// What the bot does with one message today.
size_t utf8_path(const MessagePath& m) {
  const std::string text = tarnwick::text_between(m.body, "#引号content#引号:#引号", "#引号");
  const int known = tarnwick::text_find(m.rules, text);
  const std::string reply = tarnwick::text_between(m.rules, "回复内容=", "\r\n");
  return text.size() + static_cast<size_t>(known) +
         tarnwick::url_encode(known ? reply : text, true).size();
}

// The same over GBK, as it was: the body converted, the reply converted back for the wire.
size_t gbk_path(const MessagePath& m, const std::string& gbk_rules) {
  const std::string body = tarnwick::utf8_to_gbk(m.body).value_or("");
  const std::string text = tarnwick::text_between(body, "\"content\":\"", "\"");
  const int known = tarnwick::text_find(gbk_rules, text);
  static const std::string reply_key = tarnwick::utf8_to_gbk("回复内容=").value_or("");
  const std::string reply = tarnwick::text_between(gbk_rules, reply_key, "\r\n");
  const std::string wire = tarnwick::gbk_to_utf8(known ? reply : text);
  return text.size() + static_cast<size_t>(known) + tarnwick::url_encode(wire, true).size();
}

}  // namespace

int main() {
  using namespace tarnwick;
  MessagePath chinese;
  while (chinese.body.size() < 400) {
    chinese.body += "{\"poll_type\":\"message\",\"content\":\"你好，影子QQ\"}";
  }
  chinese.rules = "[你好，影子QQ]\r\n回复内容=您好，我是机器人\r\n[未知命令]\r\n回复内容=不懂\r\n";
  const std::string gbk_rules = utf8_to_gbk(chinese.rules).value_or("");
  const int rounds = 200000;

  const double copy = ns_per_call(rounds, [&] { return std::string(chinese.body).size(); });
  const double now_path = ns_per_call(rounds, [&] { return utf8_path(chinese); });
  const double old_path = ns_per_call(rounds, [&] { return gbk_path(chinese, gbk_rules); });
  const double between = ns_per_call(rounds, [&] {
    return text_between(chinese.body, "#引号content#引号:#引号", "#引号").size();
  });
  const double find_std =
      ns_per_call(rounds, [&] { return std::string_view(chinese.body).find("xyz"); });
  const double find_ours =
      ns_per_call(rounds, [&] { return static_cast<size_t>(text_find(chinese.body, "xyz")); });
  const double find_folded = ns_per_call(
      rounds, [&] { return static_cast<size_t>(text_find(chinese.body, "xyz", 0, true)); });

  std::printf("per message, a %zu-byte Chinese poll answer, %d rounds:\n", chinese.body.size(),
              rounds);
  std::printf("  copy of the answer (baseline)       %8.0f ns\n", copy);
  std::printf("  the GBK path it replaced (baseline) %8.0f ns\n", old_path);
  std::printf("  the UTF-8 path                      %8.0f ns  %.2fx the GBK path\n", now_path,
              now_path / old_path);
  std::printf("  text_between (quote placeholders)   %8.0f ns  %.2fx copy\n", between,
              between / copy);
  std::printf("  string_view::find, no match         %8.0f ns (baseline)\n", find_std);
  std::printf("  text_find, no match                 %8.0f ns  %.2fx string_view::find\n",
              find_ours, find_ours / find_std);
  std::printf("  text_find ignoring case, no match   %8.0f ns  %.2fx string_view::find\n",
              find_folded, find_folded / find_std);

  // Whole megabytes of emoji against the same amount of Chinese: every step of the text path
  // (a search, a cut, the UTF-16 form the regular expressions match over, the URL encoding).
  const std::string mb_chinese = megabyte_of("你好，影子QQ的朋友们");
  const std::string mb_emoji = megabyte_of("\xF0\x9F\x98\x80\xF0\x9F\x8E\x89 ");
  const int big_rounds = 5;
  const auto whole_path = [](const std::string& text) {
    return static_cast<size_t>(text_find(text, "xyz")) +
           static_cast<size_t>(text_find(text, "XYZ", 0, true)) +
           text_between(text, "Q", "]").size() + utf8_to_utf16(text).size() +
           url_encode(text, true).size() + valid_utf8(text).size();
  };
  const double chinese_ns = ns_per_call(big_rounds, [&] { return whole_path(mb_chinese); });
  const double emoji_ns = ns_per_call(big_rounds, [&] { return whole_path(mb_emoji); });
  std::printf("1 MB through the text path, %d rounds (aim: emoji within 2x of Chinese):\n",
              big_rounds);
  std::printf("  Chinese (baseline)                  %8.2f ms\n", chinese_ns / 1e6);
  std::printf("  emoji                               %8.2f ms  %.2fx Chinese\n", emoji_ns / 1e6,
              emoji_ns / chinese_ns);
  return 0;
}
