#pragma once
// libcurl loaded at run time instead of at program start: the library and the two dozen
// it needs cost several milliseconds of dynamic loading that the first window should not
// wait for. The engine calls libcurl only through the table below.

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tarnwick {

// The libcurl functions the engine uses.
struct CurlApi {
  CURLcode (*global_init)(long flags);
  void (*global_cleanup)();
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  void (*easy_cleanup)(CURL* handle);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH* share, CURLSHoption option, ...);
  CURLSHcode (*share_cleanup)(CURLSH* share);
  curl_slist* (*slist_append)(curl_slist* list, const char* line);
  void (*slist_free_all)(curl_slist* list);
  void (*easy_reset)(CURL* handle);
  void (*free)(void* pointer);
  // The URL parser: one reading of a URL for every decision about it and the request.
  CURLU* (*url)();
  void (*url_cleanup)(CURLU* handle);
  CURLUcode (*url_set)(CURLU* handle, CURLUPart what, const char* part, unsigned int flags);
  CURLUcode (*url_get)(CURLU* handle, CURLUPart what, char** part, unsigned int flags);
};

// One load of libcurl: dlopen, the table, curl_global_init. The load starts on a thread of
// its own when the object is made; api() waits for it. The library stays mapped for the
// rest of the process (OpenSSL, which it brings along, must not be unloaded under threads
// that still hold its per-thread state), but its global state is cleaned up with the
// object.
class CurlLibrary {
 public:
  // file: the name dlopen is given, e.g. "libcurl.so.4".
  explicit CurlLibrary(std::string file);
  ~CurlLibrary();
  CurlLibrary(const CurlLibrary&) = delete;
  CurlLibrary& operator=(const CurlLibrary&) = delete;

  // Waits until the load has finished. Null when it failed; the reason was written to
  // stderr once.
  const CurlApi* api();

 private:
  struct DlClose {
    void operator()(void* handle) const;
  };

  void load();

  std::string file_;
  std::once_flag once_;
  std::unique_ptr<void, DlClose> handle_;
  CurlApi table_{};
  bool ready_ = false;
  // Last: it starts once everything above exists.
  std::thread loader_;
};

}  // namespace tarnwick
