/*
 * Tests ScriptHost, which runs script code in an engine that reports its language as JScript and
 * returns results as text. The static run_function loads code into a fresh engine for each call
 * and calls one named function. A ScriptHost instance instead keeps its state across
 * execute_statement, add_code, run and eval_expression until reset. Every failure reads as the
 * empty text: a missing function, a syntax error, a thrown value or a stack overflow. Copies of a
 * host share one engine, so reset through either clears both, while release detaches only the host
 * that calls it.
 */
#include "script/script_host.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarnwick {
namespace {

using Arg = std::optional<std::string_view>;

// Each case loads its code, calls the named function with no arguments and compares the text form
// of the result. 4294967296 * 4 prints exactly as 17179869184, so results beyond 32 bits keep
// their digits. undefined and null both give the empty text, the same as every failure, so a
// caller cannot tell "no value" from an error.
TEST(RunFunction, ResultsComeBackAsText) {
  struct Case {
    const char* code;
    const char* function;
    std::string expected;
  };
  // The toString case fails while the returned object is being turned into text, not inside f, and
  // that failure also gives the empty text.
  const Case cases[] = {
      {"function f(){return 42}", "f", "42"},
      {"function f(){return 4294967296 * 4}", "f", "17179869184"},
      {"function f(){return -0.5}", "f", "-0.5"},
      {"function f(){return 'x' + 1}", "f", "x1"},
      {"function f(){return true}", "f", "true"},
      {"function f(){}", "f", ""},
      {"function f(){return null}", "f", ""},
      // Every failure is the empty text.
      {"function f(){return 1}", "g", ""},
      {"var f = 3;", "f", ""},
      {"function f({return 1}", "f", ""},
      {"function f(){throw new Error('no')}", "f", ""},
      {"function f(){return {toString: function(){throw 1}}}", "f", ""},
      {"function f(){return 1 + f()}", "f", ""},  // too deep: RangeError
      // A run-time error after the declaration leaves the function in place.
      {"function f(){return 7}; undefinedName();", "f", "7"},
  };
  // Streaming c.code labels a failing expectation with the source that produced it.
  for (const Case& c : cases) {
    EXPECT_EQ(ScriptHost::run_function(c.code, c.function), c.expected) << c.code;
  }
}

// However many arguments the caller gives, the function receives exactly six, and every one is a
// string. Arguments not given arrive as empty strings, not undefined, so arguments.length is 6 in
// all three calls.
TEST(RunFunction, AlwaysHandsOverSixStrings) {
  const char* code =
      "function f(){ var t = [];"
      " for (var i = 0; i < arguments.length; i++) t.push(typeof arguments[i] + ':' + "
      "arguments[i]);"
      " return arguments.length + '|' + t.join(',') }";
  EXPECT_EQ(ScriptHost::run_function(code, "f"),
            "6|string:,string:,string:,string:,string:,string:");
  EXPECT_EQ(ScriptHost::run_function(code, "f", "1", "b"),
            "6|string:1,string:b,string:,string:,string:,string:");
  EXPECT_EQ(ScriptHost::run_function(code, "f", "1", "2", "3", "4", "5", "6"),
            "6|string:1,string:2,string:3,string:4,string:5,string:6");
}

TEST(RunFunction, NothingSurvivesBetweenCalls) {
  const char* code =
      "var counter = 0;"
      "function next(){ counter++; if (typeof leftover !== 'undefined') return 'leak';"
      " leftover = 1; Object.prototype.polluted = 1; return counter }";
  EXPECT_EQ(ScriptHost::run_function(code, "next"), "1");
  EXPECT_EQ(ScriptHost::run_function(code, "next"), "1");
  EXPECT_EQ(ScriptHost::run_function("function p(){return typeof ({}).polluted}", "p"),
            "undefined");
}

// Text goes in as UTF-8 and the script sees UTF-16. probe reports a length of 3 for two CJK
// characters and one ASCII letter, one code unit each. echo shows the text comes back out as the
// same UTF-8.
TEST(RunFunction, ChineseTextCrossesAsUtf16) {
  const char* code =
      "function probe(s){ var c = []; for (var i = 0; i < s.length; i++)"
      " c.push(s.charCodeAt(i).toString(16)); return s.length + ':' + c.join(' ') }"
      "function echo(s){ return s + '—' + s }";
  EXPECT_EQ(ScriptHost::run_function(code, "probe", "中a文"), "3:4e2d 61 6587");
  EXPECT_EQ(ScriptHost::run_function(code, "echo", "昵称"), "昵称—昵称");
}

// Unlike run_function, an instance's run passes arguments only up to the first absent one. A gap
// cuts off everything after it, an absent first argument means no arguments at all, and an empty
// string still counts as given.
TEST(ScriptHostRun, PassesOnlyTheUnbrokenRunOfGivenArguments) {
  ScriptHost host;
  // ASSERT because every case below calls count; without it the cases would only repeat the same
  // failure.
  ASSERT_TRUE(
      host.execute_statement("function count(){ return arguments.length + ':' + "
                             "Array.prototype.join.call(arguments, ',') }"));
  struct Case {
    const char* name;
    Arg a1, a2, a3, a4, a5, a6;
    std::string expected;
  };
  const Case cases[] = {
      {"none", {}, {}, {}, {}, {}, {}, "0:"},
      {"only the second", {}, "b", {}, {}, {}, {}, "0:"},
      {"first two", "a", "b", {}, {}, {}, {}, "2:a,b"},
      {"gap after two", "a", "b", {}, "d", "e", "f", "2:a,b"},
      {"an empty text counts as given", "", "", {}, {}, {}, {}, "2:,"},
      {"all six", "1", "2", "3", "4", "5", "6", "6:1,2,3,4,5,6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host.run("count", c.a1, c.a2, c.a3, c.a4, c.a5, c.a6), c.expected) << c.name;
  }
  // Calling a name that was never defined gives the empty text rather than an error.
  EXPECT_EQ(host.run("missing"), "");
}

// Statements and added code persist in the instance until reset. execute_statement returns false
// both for a syntax error and for a thrown value. add sees the earlier total, so 40 + 1 + 1 gives
// "42" and total * 2 gives "80". An incomplete expression gives the empty text.
TEST(ScriptHostStatements, ReportSuccessAndKeepState) {
  ScriptHost host;
  EXPECT_TRUE(host.execute_statement("var total = 40;"));
  EXPECT_FALSE(host.execute_statement("var = ;"));
  EXPECT_FALSE(host.execute_statement("throw 'x'"));
  host.add_code("function add(a, b){ return total + Number(a) + Number(b) }");
  EXPECT_EQ(host.run("add", "1", "1"), "42");
  EXPECT_EQ(host.eval_expression("total * 2"), "80");
  EXPECT_EQ(host.eval_expression("'中' + '文'"), "中文");
  EXPECT_EQ(host.eval_expression("1 +"), "");
  // language() and language(1) both give the same name.
  EXPECT_EQ(host.language(), "JScript");
  EXPECT_EQ(host.language(1), "JScript");

  // reset drops every variable and function but keeps an engine. add is now gone, so run returns
  // the empty text, yet has_engine is still true.
  host.reset();
  EXPECT_EQ(host.eval_expression("typeof total"), "undefined");
  EXPECT_EQ(host.run("add", "1", "1"), "");
  EXPECT_TRUE(host.has_engine());
}

// Copying a host shares its engine rather than duplicating it, so a variable set through the copy
// is read through the original.
TEST(ScriptHostCopies, ShareOneEngineAndReleaseIndependently) {
  ScriptHost original;
  ScriptHost copy = original;
  ASSERT_TRUE(copy.execute_statement("var shared = 'seen';"));
  EXPECT_EQ(original.eval_expression("shared"), "seen");

  copy.reset();  // one engine: the original starts over too
  EXPECT_EQ(original.eval_expression("typeof shared"), "undefined");

  ASSERT_TRUE(original.execute_statement("var again = 1;"));
  // release detaches only this copy. Afterwards every call on it fails quietly, with false or the
  // empty text, while the original keeps the engine and its state.
  copy.release();
  EXPECT_FALSE(copy.has_engine());
  EXPECT_EQ(copy.eval_expression("again"), "");
  EXPECT_FALSE(copy.execute_statement("1"));
  EXPECT_EQ(copy.run("anything", "x"), "");
  EXPECT_EQ(copy.language(), "");
  EXPECT_EQ(original.eval_expression("again"), "1");  // the engine outlives the copy

  // A moved-to host takes the engine along with its state.
  ScriptHost moved = std::move(original);
  EXPECT_EQ(moved.eval_expression("again"), "1");
}

}  // namespace
}  // namespace tarnwick
