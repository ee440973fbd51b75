#pragma once
// A move-only owner of one Duktape heap, and the one place that creates and destroys heaps.

#include <duktape.h>

#include <memory>

namespace tarnwick {

struct DuktapeHeapDeleter {
  void operator()(duk_context* ctx) const noexcept;
};

using DuktapeHeap = std::unique_ptr<duk_context, DuktapeHeapDeleter>;

// A fresh heap with only the standard built-ins; empty when Duktape could not be loaded or
// could not allocate it.
DuktapeHeap make_duktape_heap();

// The library opened for the first heap and closed after the last (duktape_library.cpp).
duk_context* create_counted_duktape_heap(duk_fatal_function on_fatal);
void destroy_counted_duktape_heap(duk_context* ctx);

}  // namespace tarnwick
