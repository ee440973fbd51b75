/*
 * Loads libcurl with dlopen, binds each function the engine uses into a CurlApi table with dlsym,
 * and runs curl_global_init, publishing the table only when every step succeeds. The constructor
 * starts a loader thread that calls api(). Every later api() call goes through the same call_once,
 * so callers block until that single load ends. A failed load leaves ready_ false, and api() then
 * returns null for the rest of the object's life. The destructor joins the loader before it runs
 * global cleanup.
 */
#include "http/curl_api.h"

#include <dlfcn.h>

#include <cstdio>
#include <system_error>
#include <type_traits>

namespace tarnwick {
namespace {

// The table's types are the header's: a libcurl that changed a signature fails here.
static_assert(std::is_same_v<decltype(&curl_global_init), decltype(CurlApi::global_init)>);
static_assert(std::is_same_v<decltype(&curl_global_cleanup), decltype(CurlApi::global_cleanup)>);
static_assert(std::is_same_v<decltype(&curl_easy_init), decltype(CurlApi::easy_init)>);
static_assert(std::is_same_v<decltype(&curl_easy_setopt), decltype(CurlApi::easy_setopt)>);
static_assert(std::is_same_v<decltype(&curl_easy_perform), decltype(CurlApi::easy_perform)>);
static_assert(std::is_same_v<decltype(&curl_easy_getinfo), decltype(CurlApi::easy_getinfo)>);
static_assert(std::is_same_v<decltype(&curl_easy_cleanup), decltype(CurlApi::easy_cleanup)>);
static_assert(std::is_same_v<decltype(&curl_share_init), decltype(CurlApi::share_init)>);
static_assert(std::is_same_v<decltype(&curl_share_setopt), decltype(CurlApi::share_setopt)>);
static_assert(std::is_same_v<decltype(&curl_share_cleanup), decltype(CurlApi::share_cleanup)>);
static_assert(std::is_same_v<decltype(&curl_slist_append), decltype(CurlApi::slist_append)>);
static_assert(std::is_same_v<decltype(&curl_slist_free_all), decltype(CurlApi::slist_free_all)>);
static_assert(std::is_same_v<decltype(&curl_easy_reset), decltype(CurlApi::easy_reset)>);
static_assert(std::is_same_v<decltype(&curl_free), decltype(CurlApi::free)>);
static_assert(std::is_same_v<decltype(&curl_url), decltype(CurlApi::url)>);
static_assert(std::is_same_v<decltype(&curl_url_cleanup), decltype(CurlApi::url_cleanup)>);
static_assert(std::is_same_v<decltype(&curl_url_set), decltype(CurlApi::url_set)>);
static_assert(std::is_same_v<decltype(&curl_url_get), decltype(CurlApi::url_get)>);

// Every symbol is looked up even after one is absent, but `missing` keeps only the first absent
// name in binding order, so the report names the earliest one.
template <typename Function>
bool bind_symbol(void* handle, const char* name, Function& slot, std::string& missing) {
  slot = reinterpret_cast<Function>(dlsym(handle, name));
  if (slot == nullptr && missing.empty()) missing = name;
  return slot != nullptr;
}

void report_failure(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "tarnwick: libcurl (%s) could not be loaded: %s; every web request fails\n",
               file.c_str(), reason.c_str());
  std::fflush(stderr);
}

}  // namespace

void CurlLibrary::DlClose::operator()(void* handle) const {
  // Opened with RTLD_NODELETE: this drops the reference, the code stays mapped.
  dlclose(handle);
}

// If the thread cannot be made, once_ is still unused, so the first api() call runs load() on the
// caller's thread instead.
CurlLibrary::CurlLibrary(std::string file) : file_(std::move(file)) {
  try {
    loader_ = std::thread([this] { api(); });
  } catch (const std::system_error&) {
    // No thread to spare: the first request loads it instead.
  }
}

CurlLibrary::~CurlLibrary() {
  // The loader may still be inside load(), writing table_ and ready_; reading ready_ before the
  // join would race with it.
  if (loader_.joinable()) loader_.join();
  if (ready_) table_.global_cleanup();
}

const CurlApi* CurlLibrary::api() {
  // Concurrent callers wait in call_once for the one load in progress, and its return orders their
  // read of ready_ after load()'s writes.
  std::call_once(once_, [this] { load(); });
  return ready_ ? &table_ : nullptr;
}

void CurlLibrary::load() {
  // RTLD_NOW resolves all of the library's symbols here, so a broken library fails at this step
  // rather than at some later call. RTLD_LOCAL keeps its symbols out of the global namespace.
  handle_.reset(dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  if (!handle_) {
    const char* reason = dlerror();
    report_failure(file_, reason != nullptr ? reason : "dlopen failed");
    return;
  }
  // The table is filled in a local copy so that a half-bound table never reaches table_. A failure
  // return leaves ready_ false.
  CurlApi t{};
  std::string missing;
  void* h = handle_.get();
  bind_symbol(h, "curl_global_init", t.global_init, missing);
  bind_symbol(h, "curl_global_cleanup", t.global_cleanup, missing);
  bind_symbol(h, "curl_easy_init", t.easy_init, missing);
  bind_symbol(h, "curl_easy_setopt", t.easy_setopt, missing);
  bind_symbol(h, "curl_easy_perform", t.easy_perform, missing);
  bind_symbol(h, "curl_easy_getinfo", t.easy_getinfo, missing);
  bind_symbol(h, "curl_easy_cleanup", t.easy_cleanup, missing);
  bind_symbol(h, "curl_share_init", t.share_init, missing);
  bind_symbol(h, "curl_share_setopt", t.share_setopt, missing);
  bind_symbol(h, "curl_share_cleanup", t.share_cleanup, missing);
  bind_symbol(h, "curl_slist_append", t.slist_append, missing);
  bind_symbol(h, "curl_slist_free_all", t.slist_free_all, missing);
  bind_symbol(h, "curl_easy_reset", t.easy_reset, missing);
  bind_symbol(h, "curl_free", t.free, missing);
  bind_symbol(h, "curl_url", t.url, missing);
  bind_symbol(h, "curl_url_cleanup", t.url_cleanup, missing);
  bind_symbol(h, "curl_url_set", t.url_set, missing);
  bind_symbol(h, "curl_url_get", t.url_get, missing);
  if (!missing.empty()) {
    report_failure(file_, "it has no " + missing);
    handle_.reset();
    return;
  }
  // This is the first call through the table, and it happens only after every slot is known to be
  // non-null.
  const CURLcode rc = t.global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) {
    report_failure(file_, "curl_global_init failed (code " + std::to_string(rc) + ")");
    handle_.reset();
    return;
  }
  // ready_ is set last; readers see it only through call_once or after the join in the destructor.
  table_ = t;
  ready_ = true;
}

}  // namespace tarnwick
