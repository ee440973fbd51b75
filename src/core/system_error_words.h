#pragma once
// A system error (an errno value) in words the status bar can show: the user reads Chinese
// there, not the C library's English.

#include <string>

namespace tarnwick {

std::string system_error_words(int error);

}  // namespace tarnwick
