#pragma once
// Replacing a file whole and at once: a temporary file beside it, flushed to disk, then
// renamed over it, so that a reader sees the old file or the new one, never part of one.

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace tarnwick {

// A temporary file of a write that has been there this long is left over from a crash.
inline constexpr int kStaleTempSeconds = 60;

std::string folder_of(const std::string& path);

// Replaces the file at `path` by `bytes`, with the mode and owner of `old` when given (the
// file it replaces). Temporary files that killed writes left behind are removed first.
bool replace_file(const std::string& path, std::string_view bytes, const struct stat* old);

}  // namespace tarnwick
