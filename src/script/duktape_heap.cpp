#include "script/duktape_heap.h"

#include <cstdio>
#include <cstdlib>

namespace tarnwick {
namespace {

// Every call into a heap goes through duk_safe_call, so a fatal error means Duktape itself
// is broken; there is no state worth saving and returning from here is not allowed.
void on_fatal(void*, const char* message) {
  std::fprintf(stderr, "tarnwick: script engine fatal error: %s\n", message ? message : "");
  std::abort();
}

}  // namespace

void DuktapeHeapDeleter::operator()(duk_context* ctx) const noexcept {
  destroy_counted_duktape_heap(ctx);
}

DuktapeHeap make_duktape_heap() {
  return DuktapeHeap(create_counted_duktape_heap(on_fatal));
}

}  // namespace tarnwick
