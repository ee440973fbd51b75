#pragma once
// The program's parts that live in files of their own (the windows' module, the QR code
// reader): beside the program in the build folder, and in the library folder of an installed
// program (<prefix>/lib/<arch>/tarnwick/, found from the program's own folder).

#include <string>

namespace tarnwick {

// The part's path, or "" with `error` saying where it was looked for.
std::string find_program_part(const std::string& exe_dir, const std::string& name,
                              std::string& error);

}  // namespace tarnwick
