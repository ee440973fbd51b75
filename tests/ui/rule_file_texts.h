#pragma once
// Texts the rule-file tests write by hand: the reply key, and a text's bytes in a GBK file.

#include <string>

#include "text/encoding.h"

namespace tarnwick {

inline const std::string K = "回复内容";

// The bytes of a text in a GBK file (every new file's encoding).
inline std::string G(const std::string& utf8) {
  return utf8_to_gbk(utf8).value();
}

}  // namespace tarnwick
