/*
 * Checks the two link builders: the group-join parameter is the uppercase hex of a one-line JSON
 * object ending in LF, and each link puts its parts in a fixed order after whatever base it is
 * given.
 */
#include "ui/main_window_links.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(MainWindowLinks, GroupJoinLinkIsTheHexOfTheJsonLine) {
  // {"groupUin":123,"timeStamp":456} and LF: 33 bytes.
  const std::string param = group_join_param("123", "456");
  EXPECT_EQ(param, "7B2267726F757055696E223A3132332C2274696D655374616D70223A3435367D0A");
  // Two hex digits for each of the 33 bytes give 66.
  EXPECT_EQ(param.size(), 66u);
  EXPECT_EQ(group_join_link("123", "456"), "tencent://groupwpa/?subcmd=all&param=" + param);
}

TEST(MainWindowLinks, SupportLinkQueryKeepsItsOrder) {
  EXPECT_EQ(support_chat_link("http://wpa.qq.com", "10000"),
            "http://wpa.qq.com/msgrd?v=3&uin=10000&site=qq&menu=yes");
  EXPECT_EQ(support_chat_link("http://127.0.0.1:8080", "42"),
            "http://127.0.0.1:8080/msgrd?v=3&uin=42&site=qq&menu=yes");
}

}  // namespace
}  // namespace tarnwick
