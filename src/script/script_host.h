#pragma once
// The script host: a JavaScript engine (Duktape) driven with UTF-8 text. Texts go in
// converted from UTF-8 and come back as UTF-8; a number comes back in the
// engine's own number-to-text form, undefined and null as the empty text. No operation
// throws: a failure gives the empty text, false or nothing.
//
// A ScriptHost and its copies share one engine and are used on one thread. The bot itself
// only calls run_function, which builds and drops an engine of its own on every call.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

class ScriptHost {
 public:
  // Starts with a fresh engine with no code loaded (no engine when Duktape cannot make one).
  ScriptHost();
  // A copy shares the same engine; the engine goes when its last holder lets go.
  ScriptHost(const ScriptHost&) = default;
  ScriptHost& operator=(const ScriptHost&) = default;
  ScriptHost(ScriptHost&&) noexcept = default;
  ScriptHost& operator=(ScriptHost&&) noexcept = default;
  ~ScriptHost();

  // Lets go of the engine; every later operation gives its empty value.
  void release();
  bool has_engine() const;

  // Runs the statements at global level; true when they ran without an error.
  bool execute_statement(std::string_view statement);
  // Like execute_statement, for code that declares functions and variables.
  void add_code(std::string_view code);
  // The value of the expression as text.
  std::string eval_expression(std::string_view expression);
  // Calls the global function with the unbroken run of given arguments from the first on
  // (none when the first is left out), each handed over as a string.
  std::string run(std::string_view function_name,
                  std::optional<std::string_view> arg1 = std::nullopt,
                  std::optional<std::string_view> arg2 = std::nullopt,
                  std::optional<std::string_view> arg3 = std::nullopt,
                  std::optional<std::string_view> arg4 = std::nullopt,
                  std::optional<std::string_view> arg5 = std::nullopt,
                  std::optional<std::string_view> arg6 = std::nullopt);
  // Drops all code and variables: the engine starts over empty, for every holder.
  void reset();
  // The engine's language. 0 or nothing selects "JScript", the only one there is; any other
  // value changes nothing. The empty text without an engine.
  std::string language(std::optional<int> choice = std::nullopt);

  // One-shot run in an engine of its own: executes `code` as one statement block, then
  // calls `function_name` with exactly six string arguments (a left-out one is the empty
  // text) and drops the engine. Nothing survives between two calls. The empty text on any
  // failure (no engine, a syntax or run-time error, no such function).
  static std::string run_function(std::string_view code, std::string_view function_name,
                                  std::string_view arg1 = {}, std::string_view arg2 = {},
                                  std::string_view arg3 = {}, std::string_view arg4 = {},
                                  std::string_view arg5 = {}, std::string_view arg6 = {});
  static std::string run_function_jscript(std::string_view code, std::string_view function_name,
                                          std::string_view arg1 = {}, std::string_view arg2 = {},
                                          std::string_view arg3 = {}, std::string_view arg4 = {},
                                          std::string_view arg5 = {}, std::string_view arg6 = {}) {
    return run_function(code, function_name, arg1, arg2, arg3, arg4, arg5, arg6);
  }

 private:
  struct Engine;
  std::shared_ptr<Engine> engine_;
};

}  // namespace tarnwick
