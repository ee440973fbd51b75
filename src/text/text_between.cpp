/*
 * Cuts text between two markers found with text_find, whose positions are 1-based, with 0 meaning
 * not found. text_between first turns quote placeholders in its markers into quotes, then searches
 * the right marker from just past the left one. text_slice may first drop bytes from the front of
 * the caller's string, then searches plainly, with either marker allowed to be empty.
 */
#include "text/text_between.h"

#include "text/text_search.h"

namespace tarnwick {
namespace {

// Markers without a placeholder (nearly all of them) are used as they are, uncopied.
std::string_view resolve_quotes(std::string_view marker, std::string& storage) {
  if (marker.find(kQuotePlaceholder) == std::string_view::npos) return marker;
  // The returned view points into storage, so the caller's string must outlive it.
  storage = resolve_quote_placeholders(marker);
  return storage;
}

}  // namespace

std::string resolve_quote_placeholders(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at; (at = text.find(kQuotePlaceholder, from)) != std::string_view::npos;
       from = at + kQuotePlaceholder.size()) {
    out.append(text.substr(from, at - from));
    out.push_back('"');
  }
  out.append(text.substr(from));
  return out;
}

std::string text_between(std::string_view text, std::string_view left_marker,
                         std::string_view right_marker, int start_pos, bool ignore_case) {
  std::string left_storage;
  std::string right_storage;
  const std::string_view left = resolve_quotes(left_marker, left_storage);
  const std::string_view right = resolve_quotes(right_marker, right_storage);

  const int p = text_find(text, left, start_pos, ignore_case);
  if (p == 0) return {};
  // c is the 1-based position just past the left marker: in "ab[x]" with markers "[" and "]", p =
  // 3 and c = 4. The right marker is found at q = 5, and the value starts at index c - 1 = 3 with
  // length q - c = 1, giving "x".
  const int c = p + static_cast<int>(left.size());
  const int q = text_find(text, right, c, ignore_case);
  if (q == 0 || q < c) return {};
  return std::string(text.substr(static_cast<size_t>(c) - 1, static_cast<size_t>(q - c)));
}

std::string text_slice(std::string& text, std::string_view left_marker,
                       std::string_view right_marker, int drop_count) {
  if (drop_count != 0) {
    // keep is the byte count left after the drop; a drop count of at least the text's size empties
    // it.
    const long long keep = static_cast<long long>(text.size()) - drop_count;
    if (keep <= 0) {
      text.clear();
    } else if (static_cast<size_t>(keep) < text.size()) {
      text.erase(0, text.size() - static_cast<size_t>(keep));
    } else {
      // A negative count asks for more bytes than the text has; keep the text whole.
    }
  }

  const std::string_view whole = text;
  if (right_marker.empty()) {
    const int p = text_find(whole, left_marker);
    if (p == 0) return {};
    return std::string(whole.substr(static_cast<size_t>(p) - 1 + left_marker.size()));
  }
  if (left_marker.empty()) {
    const int q = text_find(whole, right_marker);
    if (q == 0) return {};
    return std::string(whole.substr(0, static_cast<size_t>(q) - 1));
  }
  const int p = text_find(whole, left_marker);
  if (p == 0) return {};
  // The right marker is searched only in the part after the left marker, so q counts from the
  // start of that part.
  const std::string_view rest = whole.substr(static_cast<size_t>(p) - 1 + left_marker.size());
  const int q = text_find(rest, right_marker);
  if (q == 0) return {};
  return std::string(rest.substr(0, static_cast<size_t>(q) - 1));
}

}  // namespace tarnwick
