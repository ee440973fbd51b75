#include "http/cookie_jar.h"

#include <unordered_set>
#include <vector>

#include "text/text_blanks.h"

namespace tarnwick {
namespace {

// A jar holds the server's bytes, cut byte by byte at ASCII separators (";", "=", ":",
// space), which UTF-8 never has inside a character.
std::vector<std::string_view> split_entries(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t from = 0;
  while (from < text.size()) {
    const size_t at = text.find(';', from);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(from));
      break;
    }
    pieces.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  return pieces;
}

// The text without its blanks: every ASCII space and every ideographic space.
std::string without_blanks(std::string_view entry) {
  std::string out;
  out.reserve(entry.size());
  for (size_t i = 0; i < entry.size();) {
    const auto b = static_cast<unsigned char>(entry[i]);
    if (b == ' ') {
      ++i;
    } else if (b < 0x80) {
      out.push_back(entry[i++]);
    } else if (entry.substr(i, kIdeographicSpace.size()) == kIdeographicSpace) {
      i += kIdeographicSpace.size();
    } else {
      out.push_back(entry[i++]);
    }
  }
  return out;
}

// The name an entry is merged under: its text before the first "=" (blanks are gone).
std::string_view merge_name(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

bool is_deleted(std::string_view entry) {
  return entry.ends_with("=deleted");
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

std::string cookie_merge(std::string& jar, std::string& new_cookies, size_t* refused) {
  const std::string old_text = without_blanks(jar);
  const std::string fresh_text = without_blanks(new_cookies);
  const std::vector<std::string_view> old = split_entries(old_text);
  const std::vector<std::string_view> fresh = split_entries(fresh_text);

  // The bounds: a response may replace or delete any cookie the jar holds, but it may add
  // a new name only while the jar has room, and no cookie of more than the size bound. A
  // name the response deletes frees its slot, so setting it again in the same response
  // takes a slot like any new name.
  std::unordered_set<std::string_view> live;
  for (std::string_view entry : old) {
    if (!is_deleted(entry)) live.insert(merge_name(entry));
  }
  for (std::string_view entry : fresh) {
    if (is_deleted(entry)) live.erase(merge_name(entry));
  }
  size_t refusals = 0;
  std::vector<std::string_view> accepted;
  for (std::string_view entry : fresh) {
    const std::string_view name = merge_name(entry);
    const bool known = is_deleted(entry) || live.contains(name);
    if (entry.size() > kMaxCookieBytes || (!known && live.size() >= kMaxJarCookies)) {
      ++refusals;
      continue;
    }
    if (!known) live.insert(name);
    accepted.push_back(entry);
  }
  if (refused != nullptr) *refused = refusals;

  // A response's entries all stand, in their order; an old entry only while no entry
  // before it carries its name. Deleted entries go, then exact repeats (two response
  // cookies with one name and one value stand once).
  std::vector<std::string_view> merged;
  merged.reserve(accepted.size() + old.size());
  std::unordered_set<std::string_view> names;
  for (std::string_view entry : accepted) {
    merged.push_back(entry);
    names.insert(merge_name(entry));
  }
  for (std::string_view entry : old) {
    if (names.insert(merge_name(entry)).second) merged.push_back(entry);
  }
  std::vector<std::string_view> kept;
  kept.reserve(merged.size());
  std::unordered_set<std::string_view> seen;
  for (std::string_view entry : merged) {
    if (!is_deleted(entry) && seen.insert(entry).second) kept.push_back(entry);
  }

  std::string result = join(kept, "; ");
  new_cookies = refusals == 0 ? fresh_text : join(accepted, ";");
  jar = result;
  return result;
}

std::string cookie_value(std::string_view jar, std::string_view name, bool value_only) {
  const std::string wanted = ascii_lower(name);
  std::string value;
  bool found = false;
  for (std::string_view piece : split_entries(jar)) {
    const std::string_view entry = trim_blanks(piece);
    const size_t eq = entry.find('=');
    const std::string_view entry_name =
        eq == std::string_view::npos ? std::string_view() : entry.substr(0, eq);
    if (ascii_lower(entry_name) != wanted) continue;
    found = true;
    if (entry.find(':') == std::string_view::npos) {
      // After the last "=": the lookup of k=a=b gives b.
      const size_t last_eq = entry.rfind('=');
      if (last_eq != std::string_view::npos) value = entry.substr(last_eq + 1);
    } else if (eq != std::string_view::npos) {
      // Between the first "=" and the first ":" behind it: k=a:b gives a.
      const std::string_view rest = entry.substr(eq + 1);
      const size_t colon = rest.find(':');
      if (colon != std::string_view::npos) value = rest.substr(0, colon);
    }
    break;
  }
  if (!found || value_only || value.empty()) return value;
  return std::string(name) + "=" + value;
}

}  // namespace tarnwick
