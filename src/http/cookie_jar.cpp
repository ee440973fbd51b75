#include "http/cookie_jar.h"

#include <unordered_set>
#include <vector>

#include "text/text_blanks.h"
#include "text/text_search.h"

namespace tarnwick {
namespace {

// The name an entry is merged under: its text before the first "=", trimmed.
std::string_view merge_name(std::string_view entry) {
  const int eq = text_find(entry, "=");
  return trim_blanks(eq == 0 ? entry : entry.substr(0, static_cast<size_t>(eq) - 1));
}

bool is_deleted(std::string_view entry) {
  constexpr std::string_view kDeleted = "=deleted";
  return entry.size() >= kDeleted.size() &&
         entry.substr(entry.size() - kDeleted.size()) == kDeleted;
}

std::string join(const std::vector<std::string_view>& entries, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) out.append(separator);
    out.append(entries[i]);
  }
  return out;
}

}  // namespace

std::string cookie_merge(std::string& jar, std::string& new_cookies) {
  jar = remove_blanks(jar);
  new_cookies = remove_blanks(new_cookies);

  const std::vector<std::string_view> fresh = split_text(new_cookies, ";");
  const std::vector<std::string_view> old = split_text(jar, ";");

  // A response's entries all stand, in their order; an old entry only while no entry
  // before it carries its name.
  std::vector<std::string_view> merged;
  merged.reserve(fresh.size() + old.size());
  std::unordered_set<std::string_view> names;
  for (std::string_view entry : fresh) {
    merged.push_back(entry);
    names.insert(merge_name(entry));
  }
  for (std::string_view entry : old) {
    if (names.insert(merge_name(entry)).second) merged.push_back(entry);
  }

  std::vector<std::string_view> kept;
  kept.reserve(merged.size());
  for (std::string_view entry : merged) {
    if (!is_deleted(entry)) kept.push_back(entry);
  }
  const std::string joined = join(kept, "; ");

  // Exact repeats (two response cookies with one name and one value) stand once.
  std::vector<std::string_view> unique;
  std::unordered_set<std::string_view> seen;
  for (std::string_view entry : split_text(joined, "; ")) {
    if (seen.insert(entry).second) unique.push_back(entry);
  }
  std::string result = join(unique, "; ");
  jar = result;
  return result;
}

std::string cookie_value(std::string_view jar, std::string_view name, bool value_only) {
  const std::string wanted = ascii_lower(name);
  std::string value;
  bool found = false;
  for (std::string_view piece : split_text(jar, ";")) {
    const std::string_view entry = trim_blanks(piece);
    const int eq = text_find(entry, "=");
    const std::string_view entry_name =
        eq == 0 ? std::string_view() : entry.substr(0, static_cast<size_t>(eq) - 1);
    if (ascii_lower(entry_name) != wanted) continue;
    found = true;
    if (text_find(entry, ":") == 0) {
      // After the last "=": the lookup of k=a=b gives b.
      const size_t last_eq = entry.rfind('=');
      if (last_eq != std::string_view::npos) value = entry.substr(last_eq + 1);
    } else if (eq != 0) {
      // Between the first "=" and the first ":" behind it: k=a:b gives a.
      const std::string_view rest = entry.substr(static_cast<size_t>(eq));
      const int colon = text_find(rest, ":");
      if (colon != 0) value = rest.substr(0, static_cast<size_t>(colon) - 1);
    }
    break;
  }
  if (!found || value_only || value.empty()) return value;
  return std::string(name) + "=" + value;
}

}  // namespace tarnwick
