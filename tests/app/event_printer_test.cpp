// The printed lines: valid UTF-8, one line per event whatever the text holds.
#include "app/event_printer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>
#include <string>

#include "text/utf8_chars.h"

namespace tarnwick {
namespace {

// Everything the printer wrote.
std::string printed(bool json, void (*print)(EventPrinter&)) {
  // A temporary file takes the place of the output stream so the exact bytes written can be read
  // back.
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  EventPrinter printer(file, json);
  print(printer);
  // Back to the start before reading; fread then takes at most 512 bytes per pass until it returns
  // 0.
  std::rewind(file);
  std::string text;
  char buffer[512];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

// printable turns line breaks, tabs, ESC, DEL and U+009B into visible escapes so an event stays on
// one line, while other characters pass unchanged.
TEST(EventPrinterTest, PrintableKeepsOneLineAndDisarmsTerminalControls) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      // U+009B, a one-byte CSI for some terminals.
      {"\xC2\x9B"
       "2J",
       "\\u009b2J"},
      // Other two-byte characters stay.
      {"\xC2\xA9 \xE4\xBD\xA0", "\xC2\xA9 \xE4\xBD\xA0"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.in;
  // Bytes that begin no UTF-8 character (GBK 你好, a cut-off character) are named, so the
  // line stays UTF-8.
  EXPECT_EQ(printable("\xC4\xE3\xBA\xC3/x"), "\\xc4\\xe3\\xba\\xc3/x");
  // The first two bytes of a three-byte character whose third byte is missing are each escaped.
  EXPECT_EQ(printable("a\xE4\xBD"), "a\\xe4\\xbd");
  // A four-byte character is kept as it is.
  EXPECT_EQ(printable("😀"), "😀");
}

// Every line valid UTF-8 and every JSON line valid JSON, whatever bytes a home path, a QR
// code's content or an address held.
TEST(EventPrinterTest, RawBytesNeverMakeALineInvalid) {
  // Four calls, each expected to print one line; three of them carry bytes that are not valid
  // UTF-8.
  auto print = [](EventPrinter& p) {
    p.started("1.0", "/home/\xC4\xE3");
    p.qr_code("/h/qr.png", "\xFF", {});
    p.address_opened("http://x/\xE4\xBD");
    p.status("好😀");
  };
  for (bool json : {false, true}) {
    std::istringstream lines(printed(json, print));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      EXPECT_TRUE(is_valid_utf8(line)) << line;
      if (json) {
        const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << line;
      }
    }
    // With no drawing rows the QR call prints one line, so four calls give four lines in both
    // formats.
    EXPECT_EQ(count, 4);
  }
  // In JSON each invalid byte becomes U+FFFD, so the two bytes give two replacement characters.
  EXPECT_EQ(json_quoted("/home/\xC4\xE3"), "\"/home/\uFFFD\uFFFD\"");
}

TEST(EventPrinterTest, JsonQuotingEscapesWhatJsonRequires) {
  EXPECT_EQ(json_quoted("a\"b\\c\n\x01\x7f\xE4\xBD\xA0"),
            "\"a\\\"b\\\\c\\n\\u0001\\u007f\xE4\xBD\xA0\"");
}

TEST(EventPrinterTest, AnEventAsTextAndAsJson) {
  auto print = [](EventPrinter& p) {
    // The reply's CR LF is printed as the escapes \r\n; an empty reply shows as (no reply) in text
    // and as an empty string in JSON.
    p.event({"12", "你好", "10001", "09:08:07", "再见\r\n!"});
    p.event({"13", "x", "10002", "09:08:08", ""});
    p.friends_loaded(3);
    // login_failed gives the reason and the pause in seconds; in JSON the pause is the number
    // retry_in_s.
    p.login_failed("你", 5);
  };
  EXPECT_EQ(printed(false, print),
            "event 12 at 09:08:07 from 10001: \xE4\xBD\xA0\xE5\xA5\xBD -> "
            "\xE5\x86\x8D\xE8\xA7\x81\\r\\n!\n"
            "event 13 at 09:08:08 from 10002: x -> (no reply)\n"
            "friend list loaded: 3 friends\n"
            "login failed: \xE4\xBD\xA0; trying again in 5 s\n");
  EXPECT_EQ(printed(true, print),
            "{\"event\":\"message\",\"number\":12,\"time\":\"09:08:07\",\"from\":\"10001\","
            "\"text\":\"\xE4\xBD\xA0\xE5\xA5\xBD\",\"reply\":\"\xE5\x86\x8D\xE8\xA7\x81\\r\\n!\"}\n"
            "{\"event\":\"message\",\"number\":13,\"time\":\"09:08:08\",\"from\":\"10002\","
            "\"text\":\"x\",\"reply\":\"\"}\n"
            "{\"event\":\"friends\",\"count\":3}\n"
            "{\"event\":\"login_failed\",\"reason\":\"\xE4\xBD\xA0\",\"retry_in_s\":5}\n");
}

TEST(EventPrinterTest, AGroupMembersEventNamesItsGroup) {
  auto print = [](EventPrinter& p) {
    p.event({"14", "hi", "20002@30003", "09:08:09", "yo"});
    // Only "<number>@<number>" is a group; anything else is a sender as it is.
    p.event({"15", "x", "a@30003", "09:08:10", ""});
  };
  EXPECT_EQ(printed(false, print),
            "event 14 at 09:08:09 from 20002 in group 30003: hi -> yo\n"
            "event 15 at 09:08:10 from a@30003: x -> (no reply)\n");
  EXPECT_EQ(printed(true, print),
            "{\"event\":\"message\",\"number\":14,\"time\":\"09:08:09\",\"from\":\"20002\","
            "\"group_id\":30003,\"text\":\"hi\",\"reply\":\"yo\"}\n"
            "{\"event\":\"message\",\"number\":15,\"time\":\"09:08:10\",\"from\":\"a@30003\","
            "\"text\":\"x\",\"reply\":\"\"}\n");
  // event_sender splits only a column of the form digits@digits. A missing part on either side or
  // a second @ leaves the whole column as the account, with no group.
  const std::pair<std::string, EventSender> senders[] = {
      {"10001", {"10001", ""}}, {"10001@", {"10001@", ""}}, {"@5", {"@5", ""}},
      {"1@2@3", {"1@2@3", ""}}, {"1@2", {"1", "2"}},
  };
  for (const auto& [column, expected] : senders) {
    EventSender got = event_sender(column);
    EXPECT_EQ(got.account, expected.account) << column;
    EXPECT_EQ(got.group, expected.group) << column;
  }
}

// The content's ESC, BEL and newline are escaped, so the terminal sees plain text and the content
// stays on the QR line. The drawing rows AB and CD follow unchanged, one per line.
TEST(EventPrinterTest, AQrCodeWhoseContentCouldSteerTheTerminalIsEscaped) {
  const std::string text = printed(false, [](EventPrinter& p) {
    p.qr_code("/h/qr.png", "http://x/\x1b]0;owned\x07\nfake line", {"AB", "CD"});
  });
  EXPECT_EQ(text,
            "QR code saved to /h/qr.png; scan it with the QQ phone app (it holds "
            "http://x/\\x1b]0;owned\\x07\\nfake line)\nAB\nCD\n");
}

}  // namespace
}  // namespace tarnwick
