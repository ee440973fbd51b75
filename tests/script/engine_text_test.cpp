// Texts into and out of the engine: what charCodeAt sees must be UTF-16 code units.

#include "script/engine_text.h"

#include <gtest/gtest.h>

#include "script/duktape_heap.h"
#include "text/encoding.h"

namespace tarnwick {
namespace {

TEST(EngineText, CharactersOutsideTheBmpArriveAsSurrogatePairs) {
  const std::u16string grin = u"a\U0001F600";
  const std::string cesu = utf16_to_cesu8(grin);
  EXPECT_EQ(cesu, "a\xED\xA0\xBD\xED\xB8\x80");

  DuktapeHeap heap = make_duktape_heap();
  ASSERT_TRUE(heap);
  duk_push_lstring(heap.get(), cesu.data(), cesu.size());
  EXPECT_EQ(duk_get_length(heap.get(), -1), 3u);
  EXPECT_EQ(duk_char_code_at(heap.get(), -1, 1), 0xD83Du);
  EXPECT_EQ(duk_char_code_at(heap.get(), -1, 2), 0xDE00u);

  // And what the engine hands back decodes to the same units.
  duk_size_t len = 0;
  const char* back = duk_get_lstring(heap.get(), -1, &len);
  EXPECT_EQ(engine_to_utf16(std::string_view(back, len)), grin);
}

TEST(EngineText, DecodesEveryFormTheEngineProduces) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string units;
  };
  const Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"two-byte", "\xC3\xA9", u"\u00E9"},
      {"three-byte", "\xE4\xB8\xAD", u"\u4E2D"},
      {"lone surrogate", "\xED\xA0\xBD", std::u16string(1, char16_t(0xD83D))},
      {"four-byte form", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"cut at U+0000", std::string("ab\0cd", 5), u"ab"},
      {"stray continuation",
       "a\x80"
       "b",
       u"a?b"},
      {"truncated sequence", "a\xE4\xB8", u"a??"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine_to_utf16(c.bytes), c.units) << c.name;
  }
}

TEST(EngineText, TextRoundTripsThroughEngineBytes) {
  const std::string chinese = "好友列表：张三";
  EXPECT_EQ(local_to_engine(chinese), chinese);  // BMP only: CESU-8 equals UTF-8 here
  EXPECT_EQ(engine_to_local(local_to_engine(chinese)), chinese);
  // Beyond the BMP the engine holds the two surrogates, three bytes each.
  const std::string emoji = "a😀";
  EXPECT_EQ(local_to_engine(emoji), "a\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(engine_to_local(local_to_engine(emoji)), emoji);
  EXPECT_EQ(local_to_engine(std::string("ab\0cd", 5)), "ab");
}

}  // namespace
}  // namespace tarnwick
