/*
 * Works over UTF-8 text in which a blank is an ASCII space or the ideographic space, stepping by
 * utf8_char_length so that blanks are tested only where a character begins. trim_blanks and
 * split_text return views into their input, so the text must outlive them.
 */
#include "text/text_blanks.h"

#include <algorithm>

#include "text/text_search.h"
#include "text/utf8_chars.h"

namespace tarnwick {
namespace {

// Width of the blank that begins at `at` (a character boundary), or 0.
size_t blank_width(std::string_view text, size_t at) {
  if (text[at] == ' ') return 1;
  if (text.substr(at, kIdeographicSpace.size()) == kIdeographicSpace) {
    return kIdeographicSpace.size();
  }
  return 0;
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t w = blank_width(text, begin);
    if (w == 0) break;
    begin += w;
  }
  // The end of the kept part is the end of its last non-blank character.
  size_t end = begin;
  for (size_t i = begin; i < text.size();) {
    const size_t w = blank_width(text, i);
    if (w != 0) {
      i += w;
      continue;
    }
    i += utf8_char_length(text, i);
    // end moves only past non-blank characters, kept within the text's size, so a trailing run of
    // blanks stays outside the kept part.
    end = i < text.size() ? i : text.size();
  }
  return text.substr(begin, end - begin);
}

std::string remove_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t w = blank_width(text, i);
    if (w != 0) {
      i += w;
      continue;
    }
    const size_t n = utf8_char_length(text, i);
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::vector<std::string_view> split_text(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  size_t from = 0;
  while (from < text.size()) {
    // text_find takes a 1-based start, hence from + 1, and its 1-based result becomes the 0-based
    // pos. For "a,,b" split at ",", the pieces are "a", "" and "b".
    const int at = text_find(text, separator, static_cast<int>(from) + 1);
    if (at == 0) break;
    const size_t pos = static_cast<size_t>(at) - 1;
    pieces.push_back(text.substr(from, pos - from));
    from = pos + separator.size();
  }
  if (from < text.size()) pieces.push_back(text.substr(from));
  return pieces;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace tarnwick
