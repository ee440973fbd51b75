#pragma once
// Writing a whole file so that a reader sees the old one or the new one, never a part.

#include <string>
#include <string_view>

namespace tarnwick {

// Writes `bytes` to a temporary file beside `path` and renames it over `path`. "" on
// success, else the reason (the old file is then left as it was). The new file is readable
// by its owner only.
std::string write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace tarnwick
