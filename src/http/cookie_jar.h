#pragma once
// Cookie jars: a jar is a text of name=value entries joined by "; ", newest first.

#include <mutex>
#include <string>
#include <string_view>

namespace tarnwick {

// Merges the cookies one response set into `jar` (both variables lose their blanks); a
// response's value replaces an older one and "=deleted" removes the cookie. Returns the
// new jar text.
std::string cookie_merge(std::string& jar, std::string& new_cookies);

// The value of the named cookie (name compared without letter case), or the empty text.
// Without value_only the result is name=value, unless the value is empty.
std::string cookie_value(std::string_view jar, std::string_view name, bool value_only = true);

// A jar that several threads share. Taking its text for a request's Cookie line and merging
// a response into it are each done under the jar's lock, so they never interleave with
// another thread's merge; the request itself runs unlocked.
class CookieJar {
 public:
  CookieJar() = default;
  explicit CookieJar(std::string text) : text_(std::move(text)) {}
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void set_text(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  // cookie_merge under the lock; returns the merged text.
  std::string merge(std::string& new_cookies) {
    std::lock_guard lock(mutex_);
    return cookie_merge(text_, new_cookies);
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace tarnwick
