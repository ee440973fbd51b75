#pragma once
// Replacing matches in a subject, with the replacement forms of ECMAScript's replace:
// $$ (a dollar sign), $& (the match), $` (the text in front of it), $' (the text behind
// it), $n and $nn (capture group n, 1 to 99; the empty text for a group that took no
// part). A $ form that names no group stays as written.

#include <string>
#include <string_view>

#include "regex/match_list.h"

namespace tarnwick {

std::u16string replace_matches(std::u16string_view subject, const MatchList& matches,
                               std::u16string_view replacement);

}  // namespace tarnwick
