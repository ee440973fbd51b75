#pragma once
// A reader and an in-place editor of the profile-file layout ("[section]" lines followed by
// "key=value" lines), with the conventions of the Windows profile functions: a section line
// runs from its "[" to the last "]" of the line; section and key names compare with ASCII
// case ignored; the first matching section, and in it the first matching key, counts; blanks
// (space, tab, the other ASCII control blanks and Ctrl-Z) around names and values are dropped;
// a value in a pair of quotes reads without them. A line ends at CR LF, LF or CR alone; lines
// that an edit adds end like the text's first line does (CR LF in a text without one). A NUL
// byte is an ordinary byte. The functions work on the file's text in the charset given;
// reading and writing the file, and its encoding, are the caller's.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

enum class ProfileCharset {
  kGbk,   // code page 936: a byte from 0x81 to 0xFE opens a two-byte character
  kUtf8,  // no byte of a multi-byte sequence is ASCII, so the scan goes byte by byte
};

struct ProfileFormat {
  ProfileCharset charset = ProfileCharset::kGbk;
  // Which section a name picks: by default the first whose name matches with ASCII case
  // ignored; with prefer_exact the first spelled exactly so, and only failing that the first
  // matching with case ignored; with exact_only the first spelled exactly so, or none.
  bool prefer_exact = false;
  bool exact_only = false;
};

// The blanks that the reader drops around names and values.
bool is_profile_blank(char c);
std::string_view trim_profile_blanks(std::string_view text);

// The text to write after "key=" so that profile_read gives `value` back exactly: `value`
// itself, or `value` in double quotes when the reader would drop its outer blanks or a pair
// of enclosing quotes. `value` holds no line break.
std::string profile_stored_value(std::string_view value);

// The value of `key` in the section that `section` picks, or nullopt. `section` and `key`
// are trimmed first.
std::optional<std::string> profile_read(std::string_view text, std::string_view section,
                                        std::string_view key, const ProfileFormat& format = {});

struct ProfileEntry {
  std::string key;    // trimmed
  std::string value;  // trimmed, a pair of enclosing quotes removed; "" for a line without "="
};

// The entries, in file order, of the section that `section` (trimmed) picks; nullopt when no
// section has that name.
std::optional<std::vector<ProfileEntry>> profile_section(std::string_view text,
                                                         std::string_view section,
                                                         const ProfileFormat& format = {});

struct ProfileSection {
  std::string name;  // trimmed
  std::vector<ProfileEntry> entries;
};

// Every section with its entries, in file order, read in one pass (entries before the first
// section line belong to none and are left out).
std::vector<ProfileSection> profile_sections(std::string_view text,
                                             const ProfileFormat& format = {});

// The trimmed names of every section, in file order.
std::vector<std::string> profile_section_names(std::string_view text,
                                               const ProfileFormat& format = {});

// One edit of a section: `key` gets `value` (replaced in place when the key exists, else added
// after the section's last entry); every key for which `drop_key` is true is removed, and the
// `extra` lines are placed right after the key's line. A missing section is appended at the
// end of the text (after a line break when the text does not end in one).
struct ProfileEdit {
  std::string section;
  std::string key;
  std::string value;
  // Further "key=value" entries written right after the key's line, in order.
  std::vector<std::pair<std::string, std::string>> extra;
  // Keys of the section to remove first (trimmed key name in, true = remove).
  bool (*drop_key)(std::string_view key) = nullptr;
};

std::string profile_apply(std::string_view text, const ProfileEdit& edit,
                          const ProfileFormat& format = {});

// The text without the section that `section` picks: its section line and every line up to
// the next section line. nullopt when no section has that name.
std::optional<std::string> profile_remove_section(std::string_view text, std::string_view section,
                                                  const ProfileFormat& format = {});

}  // namespace tarnwick
