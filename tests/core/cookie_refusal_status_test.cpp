// A server whose cookies the session jar refuses is told in the status bar once per login,
// however often it tries again, and a new login starts without the note.
#include <gtest/gtest.h>

#include <string>

#include "core/bot_context.h"
#include "core/web_client_status.h"
#include "ui/headless_window_ops.h"

namespace tarnwick {
namespace {

bool has_note(const std::string& status) {
  return status.find("Cookie") != std::string::npos;
}

TEST(CookieRefusalStatusTest, SaidOncePerLoginWhenTheJarRefusedCookies) {
  HeadlessWindowOps ui;
  BotContext ctx(Config{}, ui);
  WebClient& web = ctx.web_client();
  set_login_phase(web, LoginPhase::kOnline);
  const std::string online = ui.status_text(0);

  note_cookies_refused(web, 0);  // nothing refused yet
  EXPECT_EQ(ui.status_text(0), online);

  std::string ordinary = "a=1";  // an ordinary cookie changes nothing
  web.login.client_cookies.merge(ordinary);
  note_cookies_refused(web, web.login.client_cookies.refused_cookies());
  EXPECT_EQ(ui.status_text(0), online);

  std::string flood;
  for (int i = 0; i < 60; ++i) flood += "c" + std::to_string(i) + "=v; ";
  web.login.client_cookies.merge(flood);
  ASSERT_GT(web.login.client_cookies.refused_cookies(), 0u);
  note_cookies_refused(web, web.login.client_cookies.refused_cookies());
  const std::string told = ui.status_text(0);
  EXPECT_TRUE(has_note(told)) << told;
  EXPECT_EQ(told.rfind(online, 0), 0u) << "the login's own text stays first";

  // More refusals later: the same text, not a second note.
  std::string late = "late=1";
  web.login.client_cookies.merge(late);
  note_cookies_refused(web, web.login.client_cookies.refused_cookies());
  EXPECT_EQ(ui.status_text(0), told);

  // A new start forgets the note.
  set_login_phase(web, LoginPhase::kFetchingCode);
  EXPECT_FALSE(has_note(ui.status_text(0)));
}

}  // namespace
}  // namespace tarnwick
