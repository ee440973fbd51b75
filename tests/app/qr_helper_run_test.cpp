// The QR code read in the helper process: the real helper on the service's picture, the
// helper's output taken apart, and helpers that hang, crash or are missing, which cost the bot
// only the drawing and say why.
#include "app/qr_helper_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "app/qr_code_text.h"
#include "sim/qr_png.h"
#include "temp_folder.h"

namespace tarnwick {
namespace {

TEST(QrHelperRunTest, TheHelperReadsThePictureAndDrawsTheCode) {
  const std::string text = "http://127.0.0.1:8080/sim/phone?login=0f066d5737dde200";
  const sim::PngResult png = sim::make_qr_png(text);
  ASSERT_EQ(png.error, "");
  const QrReading reading = read_qr_in_helper(TARNWICK_QR_HELPER_PATH, png.bytes);
  EXPECT_EQ(reading.problem, "");
  EXPECT_EQ(reading.content, text);
  EXPECT_EQ(reading.drawing, draw_qr_code(text));

  // No code in the picture: nothing read, and no fault of the helper's.
  for (const std::string& picture : {std::string(), std::string("not an image")}) {
    const QrReading none = read_qr_in_helper(TARNWICK_QR_HELPER_PATH, picture);
    EXPECT_EQ(none.content, "");
    EXPECT_TRUE(none.drawing.empty());
    EXPECT_EQ(none.problem, "");
  }
  // Larger than any login picture: refused without reading it all, the writer not stuck.
  const QrReading huge = read_qr_in_helper(TARNWICK_QR_HELPER_PATH, std::string(9u << 20, 'x'));
  EXPECT_EQ(huge.content, "");
  EXPECT_EQ(huge.problem, "");
}

TEST(QrHelperRunTest, OutputIsTakenApartByTheContentsLength) {
  struct Case {
    std::string output;
    std::string content;
    std::vector<std::string> drawing;
  };
  const Case cases[] = {
      {"5\nhello\nAB\nCD\n", "hello", {"AB", "CD"}},
      // A content with a line break in it stays whole.
      {"7\nab\ncd\r\n\nAB\n", "ab\ncd\r\n", {"AB"}},
      {"5\nhello\n", "hello", {}},
      // Cut short, a wrong length, no length: nothing.
      {"5\nhel", "", {}},
      {"3\nhello\nAB\n", "", {}},
      {"x\nhello\n", "", {}},
      {"0\n\n", "", {}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const QrReading reading = parse_qr_helper_output(c.output);
    EXPECT_EQ(reading.content, c.content);
    if (!c.content.empty()) {
      EXPECT_EQ(reading.drawing, c.drawing);
    }
  }
}

TEST(QrHelperRunTest, AHelperThatHangsCrashesOrIsMissingIsReportedNotWaitedFor) {
  test::TempFolder folder("qr-helper");
  ASSERT_TRUE(folder.ok());
  const auto script = [&](const std::string& name, const std::string& body) {
    const std::string path = folder.path() + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0700);
    return path;
  };
  const std::string hangs = script("hangs", "exec sleep 30");
  const auto start = std::chrono::steady_clock::now();
  const QrReading hung = read_qr_in_helper(hangs, "picture", 300);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(hung.content, "");
  EXPECT_NE(hung.problem.find("did not finish"), std::string::npos) << hung.problem;

  const QrReading crashed = read_qr_in_helper(script("crashes", "kill -SEGV $$"), "picture");
  EXPECT_EQ(crashed.content, "");
  EXPECT_NE(crashed.problem.find("signal 11"), std::string::npos) << crashed.problem;

  const QrReading failed = read_qr_in_helper(script("no-library", "exit 127"), "picture");
  EXPECT_NE(failed.problem.find("exit code 127"), std::string::npos) << failed.problem;

  const QrReading missing = read_qr_in_helper(folder.path() + "/none", "picture");
  EXPECT_EQ(missing.content, "");
  EXPECT_NE(missing.problem.find("cannot run"), std::string::npos) << missing.problem;
}

}  // namespace
}  // namespace tarnwick
