/*
 * Runs JavaScript in a Duktape heap that sits inside a shared Engine, so every copy of a
 * ScriptHost reaches the same heap. Each method first checks for a heap and converts its UTF-8
 * inputs to engine bytes. It then does the work under duk_safe_call through eval_body or
 * call_body, and finish reads the single string left on the stack, converts it back and pops it.
 * run_function goes the same way on a heap of its own that is dropped when the call returns.
 */
#include "script/script_host.h"

#include <array>

#include "script/duktape_heap.h"
#include "script/engine_text.h"

namespace tarnwick {

// The heap sits inside a shared holder so that reset can swap it in place, and every copy then
// sees the new heap.
struct ScriptHost::Engine {
  DuktapeHeap heap;
};

namespace {

// Everything that can throw inside Duktape runs in these bodies under duk_safe_call, so an
// error unwinds only Duktape's own frames. They hold nothing that needs destroying and leave
// exactly one value on the stack: the result, already coerced to a string.

void leave_result_text(duk_context* ctx) {
  // This makes undefined and null come out as the empty text instead of the words duk_to_string
  // would give for them.
  if (duk_is_null_or_undefined(ctx, -1)) {
    duk_pop(ctx);
    duk_push_lstring(ctx, "", 0);
  } else {
    duk_to_string(ctx, -1);
  }
}

duk_ret_t eval_body(duk_context* ctx, void* udata) {
  const auto* code = static_cast<const std::string*>(udata);
  duk_eval_lstring(ctx, code->data(), code->size());
  leave_result_text(ctx);
  return 1;
}

struct CallInput {
  const std::string* name;
  const std::string* args;
  int arg_count;
};

duk_ret_t call_body(duk_context* ctx, void* udata) {
  const auto* in = static_cast<const CallInput*>(udata);
  duk_get_global_lstring(ctx, in->name->data(), in->name->size());
  for (int i = 0; i < in->arg_count; ++i) {
    duk_push_lstring(ctx, in->args[i].data(), in->args[i].size());
  }
  duk_call(ctx, in->arg_count);  // a TypeError when the name holds no function
  leave_result_text(ctx);
  return 1;
}

struct Outcome {
  bool ok = false;
  std::string text;  // local text
};

// The safe call with one return always leaves one value: the string result on success, the error
// otherwise. The error is never read, so a failure leaves the text empty.
Outcome finish(duk_context* ctx, duk_int_t rc) {
  Outcome out;
  out.ok = rc == DUK_EXEC_SUCCESS;
  if (out.ok) {
    duk_size_t len = 0;
    const char* bytes = duk_get_lstring(ctx, -1, &len);
    out.text = engine_to_local(std::string_view(bytes ? bytes : "", bytes ? len : 0));
  }
  // Popping in both cases puts the value stack back at the depth it had before the call.
  duk_pop(ctx);
  return out;
}

Outcome evaluate(duk_context* ctx, std::string_view local_code) {
  const std::string code = local_to_engine(local_code);
  // udata is a plain void pointer, so the const_cast is needed; eval_body only reads the code.
  return finish(ctx, duk_safe_call(ctx, eval_body, const_cast<std::string*>(&code), 0, 1));
}

Outcome call_function(duk_context* ctx, std::string_view local_name,
                      const std::array<std::string_view, 6>& local_args, int arg_count) {
  const std::string name = local_to_engine(local_name);
  std::array<std::string, 6> args;
  for (int i = 0; i < arg_count; ++i) args[i] = local_to_engine(local_args[i]);
  CallInput in{&name, args.data(), arg_count};
  return finish(ctx, duk_safe_call(ctx, call_body, &in, 0, 1));
}

}  // namespace

ScriptHost::ScriptHost() : engine_(std::make_shared<Engine>(Engine{make_duktape_heap()})) {}

ScriptHost::~ScriptHost() = default;

// Only this holder lets go; the engine lives on while another copy still holds it.
void ScriptHost::release() {
  engine_.reset();
}

bool ScriptHost::has_engine() const {
  return engine_ && engine_->heap;
}

bool ScriptHost::execute_statement(std::string_view statement) {
  if (!has_engine()) return false;
  return evaluate(engine_->heap.get(), statement).ok;
}

void ScriptHost::add_code(std::string_view code) {
  execute_statement(code);
}

std::string ScriptHost::eval_expression(std::string_view expression) {
  if (!has_engine()) return {};
  return evaluate(engine_->heap.get(), expression).text;
}

std::string ScriptHost::run(std::string_view function_name, std::optional<std::string_view> arg1,
                            std::optional<std::string_view> arg2,
                            std::optional<std::string_view> arg3,
                            std::optional<std::string_view> arg4,
                            std::optional<std::string_view> arg5,
                            std::optional<std::string_view> arg6) {
  if (!has_engine()) return {};
  const std::array<std::optional<std::string_view>, 6> given{arg1, arg2, arg3, arg4, arg5, arg6};
  std::array<std::string_view, 6> args;
  int count = 0;
  // Counting stops at the first argument left out, so run("f", "a", nullopt, "c") passes only "a".
  while (count < 6 && given[count]) {
    args[count] = *given[count];
    ++count;
  }
  return call_function(engine_->heap.get(), function_name, args, count).text;
}

void ScriptHost::reset() {
  if (engine_) engine_->heap = make_duktape_heap();
}

std::string ScriptHost::language(std::optional<int> choice) {
  if (!has_engine()) return {};
  return "JScript";
}

std::string ScriptHost::run_function(std::string_view code, std::string_view function_name,
                                     std::string_view arg1, std::string_view arg2,
                                     std::string_view arg3, std::string_view arg4,
                                     std::string_view arg5, std::string_view arg6) {
  DuktapeHeap heap = make_duktape_heap();
  if (!heap) return {};
  evaluate(heap.get(), code);  // its failure shows as a missing function below
  // Exactly six arguments are always passed, so the function sees arguments.length as 6 and every
  // one left out as "".
  return call_function(heap.get(), function_name, {arg1, arg2, arg3, arg4, arg5, arg6}, 6).text;
}

}  // namespace tarnwick
