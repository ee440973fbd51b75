// Prints the cost of the per-message conversions beside baselines measured in the same run:
// a fresh iconv descriptor per call (what the per-thread descriptors save) and a plain copy
// of the same bytes. Nothing is asserted.
#include <iconv.h>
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

std::string fresh_descriptor_to_local(const std::string& utf8) {
  iconv_t cd = iconv_open("CP936", "UTF-8");
  std::string out(utf8.size() + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  iconv(cd, &in, &in_left, &dst, &dst_left);
  iconv_close(cd);
  out.resize(out.size() - dst_left);
  return out;
}

// `piece` repeated to about one megabyte.
std::string megabyte_of(const std::string& piece) {
  std::string text;
  text.reserve((1 << 20) + piece.size());
  while (text.size() < (1 << 20)) text += piece;
  return text;
}

}  // namespace

int main() {
  using namespace tarnwick;
  // A poll answer of the size the bot reads for every message.
  std::string local;
  while (local.size() < 400) local += "{\"poll_type\":\"message\",\"content\":\"你好，影子QQ\"}";
  const std::string utf8 = local_to_utf8(local);
  const int rounds = 200000;

  const double copy = ns_per_call(rounds, [&] { return std::string(utf8).size(); });
  const double fresh = ns_per_call(rounds, [&] { return fresh_descriptor_to_local(utf8).size(); });
  const double to_local = ns_per_call(rounds, [&] { return utf8_to_local(utf8).size(); });
  std::string ascii;
  while (ascii.size() < 400) ascii += "{\"retcode\":0,\"result\":[{\"poll_type\":\"message\"}]}";
  const double ascii_copy = ns_per_call(rounds, [&] { return std::string(ascii).size(); });
  const double ascii_fresh =
      ns_per_call(rounds, [&] { return fresh_descriptor_to_local(ascii).size(); });
  const double ascii_to_local = ns_per_call(rounds, [&] { return utf8_to_local(ascii).size(); });
  const double to_utf8 = ns_per_call(rounds, [&] { return local_to_utf8(local).size(); });
  const double encode = ns_per_call(rounds, [&] { return url_encode(local, true, true).size(); });
  const double between = ns_per_call(
      rounds, [&] { return text_between(local, "#引号content#引号:#引号", "#引号").size(); });
  const double find_std = ns_per_call(rounds, [&] { return std::string_view(local).find("xyz"); });
  const double find_ours =
      ns_per_call(rounds, [&] { return static_cast<size_t>(text_find(local, "xyz")); });

  std::printf("input: %zu bytes UTF-8, %zu bytes GBK, %d rounds\n", utf8.size(), local.size(),
              rounds);
  std::printf("copy of the bytes (baseline)        %8.0f ns\n", copy);
  std::printf("iconv_open per call (baseline)      %8.0f ns\n", fresh);
  std::printf("utf8_to_local                       %8.0f ns  %.2fx copy, %.2fx fresh descriptor\n",
              to_local, to_local / copy, to_local / fresh);
  std::printf("ASCII-only answer, %zu bytes: copy %0.f ns, iconv_open per call %.0f ns\n",
              ascii.size(), ascii_copy, ascii_fresh);
  std::printf("utf8_to_local, ASCII only           %8.0f ns  %.2fx copy, %.2fx fresh descriptor\n",
              ascii_to_local, ascii_to_local / ascii_copy, ascii_to_local / ascii_fresh);
  std::printf("local_to_utf8                       %8.0f ns  %.2fx copy\n", to_utf8,
              to_utf8 / copy);
  std::printf("url_encode (utf8_first)             %8.0f ns  %.2fx copy\n", encode, encode / copy);
  std::printf("text_between (quote placeholders)   %8.0f ns  %.2fx copy\n", between,
              between / copy);
  std::printf("string_view::find, no match         %8.0f ns (baseline)\n", find_std);
  std::printf("text_find, no match                 %8.0f ns  %.2fx string_view::find\n", find_ours,
              find_ours / find_std);

  // Whole texts that GBK cannot hold, against the same amount of text it can: every
  // character that fails must cost about what one that converts does.
  const std::string chinese = megabyte_of(local_to_utf8("你好，影子QQ的朋友们"));
  const std::string emoji = megabyte_of("\xF0\x9F\x98\x80\xF0\x9F\x8E\x89");  // two emoji
  const std::string thai = megabyte_of("\xE0\xB8\x81\xE0\xB8\xB2");           // two Thai letters
  const std::string mixed = megabyte_of(local_to_utf8("你好") + "\xE0\xB8\x81\xF0\x9F\x98\x80");
  const std::u16string emoji16 = utf8_to_utf16(emoji);
  const int big_rounds = 5;
  const double mb_chinese = ns_per_call(big_rounds, [&] { return utf8_to_local(chinese).size(); });
  const double mb_emoji = ns_per_call(big_rounds, [&] { return utf8_to_local(emoji).size(); });
  const double mb_thai = ns_per_call(big_rounds, [&] { return utf8_to_local(thai).size(); });
  const double mb_mixed = ns_per_call(big_rounds, [&] { return utf8_to_local(mixed).size(); });
  const double mb_emoji16 = ns_per_call(big_rounds, [&] { return utf16_to_local(emoji16).size(); });
  std::printf("1 MB UTF-8 to local, %d rounds (aim: unconvertible within 3x of Chinese):\n",
              big_rounds);
  std::printf("  Chinese (baseline)                %8.2f ms\n", mb_chinese / 1e6);
  std::printf("  emoji                             %8.2f ms  %.2fx Chinese\n", mb_emoji / 1e6,
              mb_emoji / mb_chinese);
  std::printf("  Thai letters (not in GBK)         %8.2f ms  %.2fx Chinese\n", mb_thai / 1e6,
              mb_thai / mb_chinese);
  std::printf("  Chinese, Thai and emoji mixed     %8.2f ms  %.2fx Chinese\n", mb_mixed / 1e6,
              mb_mixed / mb_chinese);
  std::printf("  emoji as UTF-16 to local          %8.2f ms  %.2fx Chinese\n", mb_emoji16 / 1e6,
              mb_emoji16 / mb_chinese);
  return 0;
}
