// PCRE2's 16-bit library opened at the first pattern or match context: rules without regular
// expressions, and runs that never meet the friend-list pattern, never map it. This file
// defines the PCRE2 functions the regex object calls, each handing the call on to the loaded
// library: the program does not link libpcre2-16, and a PCRE2 function used elsewhere needs
// a line here (the link says which is missing). It closes again when its last object is freed:
// rules with patterns keep it open, the friend list's pattern only while the list is read.
//
// The library's mapping is process-wide by nature, as the dynamic loader's own records are.

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

#include "regex/pcre2_holders.h"

static_assert(PCRE2_MAJOR == 10, "the file name below names PCRE2 10's library");

namespace tarnwick {
namespace {

constexpr char kLibraryFile[] = "libpcre2-16.so.0";

struct Pcre2Api {
  decltype(&::pcre2_compile_context_create_16) compile_context_create;
  decltype(&::pcre2_compile_context_free_16) compile_context_free;
  decltype(&::pcre2_set_compile_extra_options_16) set_compile_extra_options;
  decltype(&::pcre2_compile_16) compile;
  decltype(&::pcre2_jit_compile_16) jit_compile;
  decltype(&::pcre2_pattern_info_16) pattern_info;
  decltype(&::pcre2_code_free_16) code_free;
  decltype(&::pcre2_match_context_create_16) match_context_create;
  decltype(&::pcre2_match_context_free_16) match_context_free;
  decltype(&::pcre2_set_match_limit_16) set_match_limit;
  decltype(&::pcre2_set_callout_16) set_callout;
  decltype(&::pcre2_match_data_create_from_pattern_16) match_data_create_from_pattern;
  decltype(&::pcre2_match_data_free_16) match_data_free;
  decltype(&::pcre2_match_16) match;
  decltype(&::pcre2_get_ovector_pointer_16) get_ovector_pointer;
};

template <typename Function>
bool bind(void* handle, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(::dlsym(handle, name));
  return slot != nullptr;
}

bool bind_all(void* h, Pcre2Api& a) {
  return bind(h, "pcre2_compile_context_create_16", a.compile_context_create) &&
         bind(h, "pcre2_compile_context_free_16", a.compile_context_free) &&
         bind(h, "pcre2_set_compile_extra_options_16", a.set_compile_extra_options) &&
         bind(h, "pcre2_compile_16", a.compile) && bind(h, "pcre2_jit_compile_16", a.jit_compile) &&
         bind(h, "pcre2_pattern_info_16", a.pattern_info) &&
         bind(h, "pcre2_code_free_16", a.code_free) &&
         bind(h, "pcre2_match_context_create_16", a.match_context_create) &&
         bind(h, "pcre2_match_context_free_16", a.match_context_free) &&
         bind(h, "pcre2_set_match_limit_16", a.set_match_limit) &&
         bind(h, "pcre2_set_callout_16", a.set_callout) &&
         bind(h, "pcre2_match_data_create_from_pattern_16", a.match_data_create_from_pattern) &&
         bind(h, "pcre2_match_data_free_16", a.match_data_free) &&
         bind(h, "pcre2_match_16", a.match) &&
         bind(h, "pcre2_get_ovector_pointer_16", a.get_ovector_pointer);
}

struct Library {
  std::mutex mutex;
  void* handle = nullptr;
  // Contexts, compiled patterns and match data alive: the library closes when none is.
  long objects = 0;
  bool reported = false;
  Pcre2Api api{};
};

Library& library() {
  static Library instance;
  return instance;
}

const Pcre2Api& api() {
  return library().api;
}

// Opens the library for a new object when none is alive. False when it cannot be opened (said
// once on stderr).
bool open_for_object(Library& lib) {
  if (lib.handle != nullptr) return true;
  lib.handle = ::dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL);
  const char* reason = lib.handle == nullptr ? ::dlerror() : "a function is missing";
  if (lib.handle != nullptr && !bind_all(lib.handle, lib.api)) {
    ::dlclose(lib.handle);
    lib.handle = nullptr;
  }
  if (lib.handle == nullptr && !lib.reported) {
    lib.reported = true;
    std::fprintf(stderr,
                 "tarnwick: the regular expressions (%s) could not be loaded: %s; no pattern "
                 "matches\n",
                 kLibraryFile, reason != nullptr ? reason : "unknown error");
  }
  return lib.handle != nullptr;
}

// Makes an object with `make` (which returns null on failure) and counts it.
template <typename Make>
auto counted_new(Make make) -> decltype(make(api())) {
  Library& lib = library();
  std::lock_guard lock(lib.mutex);
  if (!open_for_object(lib)) return nullptr;
  auto* object = make(lib.api);
  if (object != nullptr) ++lib.objects;
  if (lib.objects == 0) {
    ::dlclose(lib.handle);
    lib.handle = nullptr;
  }
  return object;
}

// Frees a counted object with `free`; the library closes after the last.
template <typename Free>
void counted_free(Free free) {
  Library& lib = library();
  std::lock_guard lock(lib.mutex);
  free(lib.api);
  if (--lib.objects == 0) {
    ::dlclose(lib.handle);
    lib.handle = nullptr;
  }
}

}  // namespace
}  // namespace tarnwick

using tarnwick::api;
using tarnwick::counted_free;
using tarnwick::counted_new;
using tarnwick::Pcre2Api;

// Every call that is not a creation or a freeing works on a counted object, so with the
// library open; the table was filled under the lock that the object's creation took.
pcre2_compile_context_16* pcre2_compile_context_create_16(pcre2_general_context_16* general) {
  return counted_new([&](const Pcre2Api& a) { return a.compile_context_create(general); });
}
void pcre2_compile_context_free_16(pcre2_compile_context_16* context) {
  if (context != nullptr) counted_free([&](const Pcre2Api& a) { a.compile_context_free(context); });
}
pcre2_code_16* pcre2_compile_16(PCRE2_SPTR16 pattern, PCRE2_SIZE length, uint32_t options,
                                int* error_code, PCRE2_SIZE* error_offset,
                                pcre2_compile_context_16* context) {
  pcre2_code_16* code = counted_new([&](const Pcre2Api& a) {
    return a.compile(pattern, length, options, error_code, error_offset, context);
  });
  if (code == nullptr && error_code != nullptr && *error_code == 0) {
    *error_code = PCRE2_ERROR_INTERNAL;
  }
  return code;
}
void pcre2_code_free_16(pcre2_code_16* code) {
  if (code != nullptr) counted_free([&](const Pcre2Api& a) { a.code_free(code); });
}
pcre2_match_context_16* pcre2_match_context_create_16(pcre2_general_context_16* general) {
  return counted_new([&](const Pcre2Api& a) { return a.match_context_create(general); });
}
void pcre2_match_context_free_16(pcre2_match_context_16* context) {
  if (context != nullptr) counted_free([&](const Pcre2Api& a) { a.match_context_free(context); });
}
pcre2_match_data_16* pcre2_match_data_create_from_pattern_16(const pcre2_code_16* code,
                                                             pcre2_general_context_16* general) {
  return counted_new(
      [&](const Pcre2Api& a) { return a.match_data_create_from_pattern(code, general); });
}
void pcre2_match_data_free_16(pcre2_match_data_16* data) {
  if (data != nullptr) counted_free([&](const Pcre2Api& a) { a.match_data_free(data); });
}
int pcre2_set_compile_extra_options_16(pcre2_compile_context_16* context, uint32_t options) {
  return api().set_compile_extra_options(context, options);
}
int pcre2_jit_compile_16(pcre2_code_16* code, uint32_t options) {
  return api().jit_compile(code, options);
}
int pcre2_pattern_info_16(const pcre2_code_16* code, uint32_t what, void* where) {
  return api().pattern_info(code, what, where);
}
int pcre2_set_match_limit_16(pcre2_match_context_16* context, uint32_t limit) {
  return api().set_match_limit(context, limit);
}
int pcre2_set_callout_16(pcre2_match_context_16* context,
                         int (*callout)(pcre2_callout_block_16*, void*), void* data) {
  return api().set_callout(context, callout, data);
}
int pcre2_match_16(const pcre2_code_16* code, PCRE2_SPTR16 subject, PCRE2_SIZE length,
                   PCRE2_SIZE start, uint32_t options, pcre2_match_data_16* data,
                   pcre2_match_context_16* context) {
  return api().match(code, subject, length, start, options, data, context);
}
PCRE2_SIZE* pcre2_get_ovector_pointer_16(pcre2_match_data_16* data) {
  return api().get_ovector_pointer(data);
}
