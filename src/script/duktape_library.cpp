// Duktape opened with the first heap and closed with the last. The bot runs a script only
// while it logs in (a fresh heap for each), so a long run that answers messages keeps no
// engine mapped. This file defines the Duktape functions the script host calls, each handing
// the call on to the loaded library: the program does not link libduktape, and a Duktape
// function used elsewhere needs a line here (the link says which is missing).
//
// The library's mapping is process-wide by nature, as the dynamic loader's own records are;
// its count of heaps lives beside it, under its lock.

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include "script/duktape_heap.h"

static_assert(DUK_VERSION / 100 == 207, "the file name below names Duktape 2.7's library");

namespace tarnwick {
namespace {

constexpr char kLibraryFile[] = "libduktape.so.207";

struct DuktapeApi {
  decltype(&::duk_create_heap) create_heap;
  decltype(&::duk_destroy_heap) destroy_heap;
  decltype(&::duk_call) call;
  decltype(&::duk_eval_raw) eval_raw;
  decltype(&::duk_get_global_lstring) get_global_lstring;
  decltype(&::duk_get_lstring) get_lstring;
  decltype(&::duk_get_type_mask) get_type_mask;
  decltype(&::duk_pop) pop;
  decltype(&::duk_push_lstring) push_lstring;
  decltype(&::duk_safe_call) safe_call;
  decltype(&::duk_to_string) to_string;
};

struct Library {
  std::mutex mutex;
  void* handle = nullptr;
  int heaps = 0;
  bool reported = false;
  DuktapeApi api{};
};

Library& library() {
  static Library instance;
  return instance;
}

template <typename Function>
bool bind(void* handle, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(::dlsym(handle, name));
  return slot != nullptr;
}

bool open_library(Library& lib) {
  lib.handle = ::dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL);
  const char* reason = lib.handle == nullptr ? ::dlerror() : nullptr;
  DuktapeApi& a = lib.api;
  void* h = lib.handle;
  if (h != nullptr &&
      !(bind(h, "duk_create_heap", a.create_heap) && bind(h, "duk_destroy_heap", a.destroy_heap) &&
        bind(h, "duk_call", a.call) && bind(h, "duk_eval_raw", a.eval_raw) &&
        bind(h, "duk_get_global_lstring", a.get_global_lstring) &&
        bind(h, "duk_get_lstring", a.get_lstring) &&
        bind(h, "duk_get_type_mask", a.get_type_mask) && bind(h, "duk_pop", a.pop) &&
        bind(h, "duk_push_lstring", a.push_lstring) && bind(h, "duk_safe_call", a.safe_call) &&
        bind(h, "duk_to_string", a.to_string))) {
    reason = "a function is missing";
    ::dlclose(h);
    lib.handle = nullptr;
  }
  if (lib.handle == nullptr && !lib.reported) {
    lib.reported = true;
    std::fprintf(stderr, "tarnwick: the script engine (%s) could not be loaded: %s\n", kLibraryFile,
                 reason != nullptr ? reason : "unknown error");
  }
  return lib.handle != nullptr;
}

}  // namespace

duk_context* create_counted_duktape_heap(duk_fatal_function on_fatal) {
  Library& lib = library();
  std::lock_guard lock(lib.mutex);
  if (lib.heaps == 0 && !open_library(lib)) return nullptr;
  duk_context* ctx = lib.api.create_heap(nullptr, nullptr, nullptr, nullptr, on_fatal);
  if (ctx != nullptr) {
    ++lib.heaps;
  } else if (lib.heaps == 0) {
    ::dlclose(lib.handle);
    lib.handle = nullptr;
  }
  return ctx;
}

void destroy_counted_duktape_heap(duk_context* ctx) {
  Library& lib = library();
  std::lock_guard lock(lib.mutex);
  lib.api.destroy_heap(ctx);
  if (--lib.heaps == 0) {
    ::dlclose(lib.handle);
    lib.handle = nullptr;
  }
}

}  // namespace tarnwick

// Only ever called on a live heap, so with the library open; the table was filled under the
// lock that the heap's creation took.
using tarnwick::library;

void duk_call(duk_context* ctx, duk_idx_t nargs) {
  library().api.call(ctx, nargs);
}
duk_int_t duk_eval_raw(duk_context* ctx, const char* src, duk_size_t len, duk_uint_t flags) {
  return library().api.eval_raw(ctx, src, len, flags);
}
duk_bool_t duk_get_global_lstring(duk_context* ctx, const char* key, duk_size_t key_len) {
  return library().api.get_global_lstring(ctx, key, key_len);
}
const char* duk_get_lstring(duk_context* ctx, duk_idx_t idx, duk_size_t* out_len) {
  return library().api.get_lstring(ctx, idx, out_len);
}
duk_uint_t duk_get_type_mask(duk_context* ctx, duk_idx_t idx) {
  return library().api.get_type_mask(ctx, idx);
}
void duk_pop(duk_context* ctx) {
  library().api.pop(ctx);
}
const char* duk_push_lstring(duk_context* ctx, const char* str, duk_size_t len) {
  return library().api.push_lstring(ctx, str, len);
}
duk_int_t duk_safe_call(duk_context* ctx, duk_safe_call_function func, void* udata, duk_idx_t nargs,
                        duk_idx_t nrets) {
  return library().api.safe_call(ctx, func, udata, nargs, nrets);
}
const char* duk_to_string(duk_context* ctx, duk_idx_t idx) {
  return library().api.to_string(ctx, idx);
}
