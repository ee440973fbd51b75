#pragma once
// Where the running program lives.

#include <string>

namespace tarnwick {

// The folder that holds the running executable (from /proc/self/exe), without a trailing
// separator; "." when it cannot be found.
std::string executable_folder();

}  // namespace tarnwick
