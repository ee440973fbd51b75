#pragma once
// Cookie jars: a jar is a text of name=value entries joined by "; ", newest first.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace tarnwick {

// Bounds a jar keeps, as browsers keep theirs: a response's cookie whose name and value
// together pass kMaxCookieBytes is refused, and so is a cookie of a new name that would make
// the jar hold more than kMaxJarCookies. Without them a server could grow the Cookie line
// of every later request until no request reaches it any more.
inline constexpr size_t kMaxCookieBytes = 4096;
inline constexpr size_t kMaxJarCookies = 50;

// Merges the cookies one response set into `jar` (both variables lose their blanks); a
// response's value replaces an older one and "=deleted" removes the cookie. Returns the
// new jar text. Refused cookies (above) are left out of the jar and of `new_cookies`;
// `refused`, when given, receives their count.
std::string cookie_merge(std::string& jar, std::string& new_cookies, size_t* refused = nullptr);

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
    size_t refused = 0;
    std::string merged = cookie_merge(text_, new_cookies, &refused);
    refused_ += refused;
    return merged;
  }
  // Cookies that responses tried to set and the bounds refused, over the jar's life: a
  // caller that remembers the last count it saw can tell the user once per refusal.
  size_t refused_cookies() const {
    std::lock_guard lock(mutex_);
    return refused_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
  size_t refused_ = 0;
};

}  // namespace tarnwick
