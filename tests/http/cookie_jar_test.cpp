#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "http/cookie_jar.h"

namespace tarnwick {
namespace {

TEST(CookieMergeTest, NewestFirstReplacesAndDeletes) {
  struct Case {
    std::string jar, fresh, expected, fresh_after;
  };
  const Case cases[] = {
      // A response's value replaces the old one; "=deleted" removes the cookie.
      {"a=1; b=2; c=3", "b=9; c=deleted; d=4", "b=9; d=4; a=1", "b=9;c=deleted;d=4"},
      // Nothing new: only normalised (blanks, separators, repeated names, deleted, repeats).
      {" a = 1 ;b=2;a=3; x=deleted;b=2;", "", "a=1; b=2", ""},
      {"", "s=1; t=deleted; u=2", "s=1; u=2", "s=1;t=deleted;u=2"},
      {"", "", "", ""},
      // Two response cookies with one name both stand, in response order ...
      {"k=0", "k=1; k=2", "k=1; k=2", "k=1;k=2"},
      // ... unless they are exact repeats.
      {"", "k=1; k=1", "k=1", "k=1;k=1"},
      // Names compare with letter case.
      {"K=1", "k=2", "k=2; K=1", "k=2"},
      // Ideographic spaces are blanks too.
      {"a\xA1\xA1=1", "", "a=1", ""},
      // An entry without "=" is merged under its whole text.
      {"flag; a=1", "flag", "flag; a=1", "flag"},
      // "=deleted" must end the entry.
      {"", "a=deletedx; b=deleted", "a=deletedx", "a=deletedx;b=deleted"},
  };
  for (const Case& c : cases) {
    std::string jar = c.jar;
    std::string fresh = c.fresh;
    const std::string returned = cookie_merge(jar, fresh);
    EXPECT_EQ(jar, c.expected) << "jar=" << c.jar << " new=" << c.fresh;
    EXPECT_EQ(returned, c.expected) << "jar=" << c.jar << " new=" << c.fresh;
    EXPECT_EQ(fresh, c.fresh_after) << "jar=" << c.jar << " new=" << c.fresh;
  }
}

TEST(CookieValueTest, FindsByNameWithoutLetterCase) {
  struct Case {
    std::string jar, name;
    bool value_only;
    std::string expected;
  };
  const Case cases[] = {
      {"qrsig=abc; x=1", "QRSIG", true, "abc"},
      {"qrsig=abc; x=1", "QRSIG", false, "QRSIG=abc"},
      {"a=1", "b", true, ""},
      {"a=1", "b", false, ""},
      {"a=", "a", false, ""},     // an empty value comes back empty, even with the name
      {"k=a=b", "k", true, "b"},  // after the last "="
      {"k=a:b", "k", true, "a"},  // up to the first ":" behind the "="
      {"k=ab:", "k", true, "ab"},
      {"k=1; k=2", "k", true, "1"},              // the first one wins
      {" ptwebqq=v1 ;", "ptwebqq", true, "v1"},  // each entry is trimmed first
      {"a =1", "a", true, ""},                   // ... but a name is not trimmed once cut
      {"flag; a=1", "flag", true, ""},           // an entry without "=" has no name
      {"", "a", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cookie_value(c.jar, c.name, c.value_only), c.expected)
        << "jar=" << c.jar << " name=" << c.name;
  }
}

TEST(CookieJarTest, ConcurrentMergesAreNeverLost) {
  CookieJar jar("seed=0");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &jar] {
      for (int i = 0; i < 200; ++i) {
        std::string fresh = "t" + std::to_string(t) + "_" + std::to_string(i) + "=v";
        jar.merge(fresh);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string text = jar.text();
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 200; ++i) {
      const std::string entry = "t" + std::to_string(t) + "_" + std::to_string(i) + "=v";
      EXPECT_NE(text.find(entry), std::string::npos) << entry;
    }
  }
  EXPECT_NE(text.find("seed=0"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
