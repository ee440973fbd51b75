#pragma once
// Search over UTF-8 text, character-wise: a sought text is only found where a character
// begins, never on a byte that continues one.

#include <cstddef>
#include <string_view>

namespace tarnwick {

// 1-based position of the first occurrence of `sought` at or behind `start_pos`, or 0 when
// there is none. A start position of 1 or less means the beginning. An empty `sought` is
// found at position 1 whenever the searched part is not empty. `ignore_case` folds the ASCII
// letters A-Z only; every other byte compares exactly.
int text_find(std::string_view text, std::string_view sought, int start_pos = 0,
              bool ignore_case = false);

}  // namespace tarnwick
