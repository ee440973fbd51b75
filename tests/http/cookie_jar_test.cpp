#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "http/cookie_jar.h"

namespace tarnwick {
namespace {

size_t split_count(const std::string& jar) {
  size_t entries = jar.empty() ? 0 : 1;
  for (char c : jar) entries += c == ';' ? 1 : 0;
  return entries;
}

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
      {"a\u3000=1", "", "a=1", ""},
      // An entry without "=" is merged under its whole text.
      {"flag; a=1", "flag", "flag; a=1", "flag"},
      // "=deleted" must end the entry.
      {"", "a=deletedx; b=deleted", "a=deletedx", "a=deletedx;b=deleted"},
      // A value ending in a byte of 128 or more (UTF-8 or a cut local character) keeps the
      // ";" behind it: the jar is cut byte by byte.
      {"a=\xE4; b=2", "", "a=\xE4; b=2", ""},
      {"a=\xE4\xB8; b=2", "b=3", "b=3; a=\xE4\xB8", "b=3"},
      {"", "u=\xE4\xBD\xA0\xE5; v=1", "u=\xE4\xBD\xA0\xE5; v=1", "u=\xE4\xBD\xA0\xE5;v=1"},
      {"a=\xB0 ;b=2", "", "a=\xB0; b=2", ""},
      {"a=中; b=\u3000x", "", "a=中; b=x", ""},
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
      {"a=\xE4; b=2", "b", true, "2"},  // a high last byte does not hide the next entry
      {"a=\xE4\xB8;b=\xB0", "a", true, "\xE4\xB8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cookie_value(c.jar, c.name, c.value_only), c.expected)
        << "jar=" << c.jar << " name=" << c.name;
  }
}

// `prefix`, `a`, "_", `b`, appended piece by piece: GCC 12 at -O3 takes "literal" + a
// temporary string for an overlapping copy (-Wrestrict).
std::string numbered_name(const char* prefix, int a, int b) {
  std::string text = prefix;
  text += std::to_string(a);
  text += '_';
  text += std::to_string(b);
  return text;
}

TEST(CookieMergeTest, BoundsRefuseLargeCookiesAndANewNameBeyondTheLimit) {
  std::string full;
  for (size_t i = 0; i < kMaxJarCookies; ++i) {
    if (i != 0) full += "; ";
    full += 'c';
    full += std::to_string(i);
    full += "=v";
  }
  const std::string big(kMaxCookieBytes - 1, 'x');  // with "k=" one byte over the bound
  const std::string fits(kMaxCookieBytes - 2, 'x');
  struct Case {
    std::string name, jar, fresh;
    size_t refused;
    std::string must_hold, must_lack;
  };
  // Every name of a full jar deleted and set again, then as many new names.
  std::string churn;
  for (size_t i = 0; i < kMaxJarCookies; ++i) {
    const std::string n = std::to_string(i);
    churn.append("c").append(n).append("=deleted; c").append(n).append("=back; ");
  }
  for (size_t i = 0; i < kMaxJarCookies; ++i)
    churn.append("n").append(std::to_string(i)).append("=1; ");
  const Case cases[] = {
      {"oversized value", "a=1", "k=" + big + "; b=2", 1, "b=2; a=1", "k="},
      {"value at the bound", "a=1", "k=" + fits, 0, "k=" + fits, ""},
      {"new name into a full jar", full, "new=1", 1, "c49=v", "new="},
      {"a full jar's cookie replaced", full, "c7=8", 0, "c7=8; c0=v", "c7=v"},
      {"a deletion makes room", full, "c3=deleted; new=1", 0, "new=1; c0=v", "c3="},
      {"room for one of two", full.substr(0, full.rfind("; ")), "n1=1; n2=2", 1, "n1=1; c0=v",
       "n2="},
      {"deleted and set again in one response", full,
       "c0=deleted; c0=back; c1=deleted; c1=back; new1=1; new2=1", 2, "c1=back", "new1="},
      {"a whole jar deleted and set again", full, churn, kMaxJarCookies, "c49=back", "n0="},
  };
  for (const Case& c : cases) {
    std::string jar = c.jar;
    std::string fresh = c.fresh;
    size_t refused = 99;
    cookie_merge(jar, fresh, &refused);
    EXPECT_EQ(refused, c.refused) << c.name;
    EXPECT_LE(split_count(jar), kMaxJarCookies) << c.name;
    EXPECT_NE(jar.find(c.must_hold), std::string::npos) << c.name << ": " << jar.substr(0, 80);
    if (!c.must_lack.empty()) {
      EXPECT_EQ(jar.find(c.must_lack), std::string::npos) << c.name;
    }
    if (c.refused != 0) {
      EXPECT_EQ(fresh.find("k=x"), std::string::npos) << c.name << ": a refused cookie is returned";
    }
  }

  // A flood of new names fills the jar to the bound and no further; the jar counts what it
  // refused, so the program can tell the user.
  CookieJar jar("sid=1");
  for (int round = 0; round < 4; ++round) {
    std::string flood;
    for (int i = 0; i < 30; ++i) {
      flood += numbered_name("f", round, i);
      flood += '=';
      flood.append(90, 'v');
      flood += ';';
    }
    jar.merge(flood);
  }
  EXPECT_EQ(split_count(jar.text()), kMaxJarCookies);
  EXPECT_NE(jar.text().find("sid=1"), std::string::npos) << "the session cookie was pushed out";
  EXPECT_EQ(jar.refused_cookies(), 4u * 30u + 1u - kMaxJarCookies);
}

TEST(CookieJarTest, ConcurrentMergesAreNeverLost) {
  // Each thread sets ten names of its own over and over; a lost merge leaves a stale value.
  CookieJar jar("seed=0");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &jar] {
      for (int i = 0; i < 200; ++i) {
        std::string fresh = numbered_name("t", t, i % 10) + "=";
        fresh += std::to_string(i);
        jar.merge(fresh);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string text = jar.text();
  for (int t = 0; t < 4; ++t) {
    for (int k = 0; k < 10; ++k) {
      const std::string name = numbered_name("t", t, k);
      EXPECT_EQ(cookie_value(text, name), std::to_string(190 + k)) << name;
    }
  }
  EXPECT_NE(text.find("seed=0"), std::string::npos);
  EXPECT_EQ(jar.refused_cookies(), 0u);
}

}  // namespace
}  // namespace tarnwick
