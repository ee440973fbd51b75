#pragma once
// A reader and an in-place editor of the profile-file layout ("[section]" lines followed by
// "key=value" lines), with the conventions of the Windows profile functions: section and key
// names compare with ASCII case ignored (character-wise over code page 936), the first match
// wins, blanks around names and values are dropped, a value in a pair of quotes reads without
// them. Lines end at LF (a CR before it belongs to the line end); new lines are written with
// CR LF. The functions work on the file's text; reading and writing the file is the caller's.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Space, tab and the other ASCII control blanks that the reader drops around names/values.
bool is_profile_blank(char c);
std::string_view trim_profile_blanks(std::string_view text);

// The text to write after "key=" so that profile_read gives `value` back exactly: `value`
// itself, or `value` in double quotes when the reader would drop its outer blanks or a pair
// of enclosing quotes. `value` holds no line break.
std::string profile_stored_value(std::string_view value);

// The value of `key` in the first section named `section` that holds the key, or nullopt.
// `section` and `key` are trimmed first.
std::optional<std::string> profile_read(std::string_view text, std::string_view section,
                                        std::string_view key);

struct ProfileEntry {
  std::string key;    // trimmed
  std::string value;  // trimmed, a pair of enclosing quotes removed; "" for a line without "="
};

// The entries, in file order, of the section that profile_read would read `key` from: the
// first section named `section` that holds `key`, else the first section of that name.
// nullopt when no section has that name.
std::optional<std::vector<ProfileEntry>> profile_section(std::string_view text,
                                                         std::string_view section,
                                                         std::string_view key);

// The trimmed names of every section, in file order.
std::vector<std::string> profile_section_names(std::string_view text);

// One edit of a section: `key` gets `value` (replaced in place when the key exists, else added
// after the section's last entry); every key for which `drop_key` is true is removed, and the
// `extra` lines are placed right after the key's line. A missing section is appended at the
// end of the text (after a CR LF when the text does not end in a line break).
struct ProfileEdit {
  std::string section;
  std::string key;
  std::string value;
  // Further "key=value" entries written right after the key's line, in order.
  std::vector<std::pair<std::string, std::string>> extra;
  // Keys of the section to remove first (trimmed key name in, true = remove).
  bool (*drop_key)(std::string_view key) = nullptr;
};

std::string profile_apply(std::string_view text, const ProfileEdit& edit);

}  // namespace tarnwick
