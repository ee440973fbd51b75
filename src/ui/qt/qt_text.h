#pragma once
// Texts between the logic (UTF-8 bytes) and the screen (QString).

#include <QString>
#include <string>
#include <string_view>

namespace tarnwick {

QString local_to_qstring(std::string_view local);
std::string qstring_to_local(const QString& text);

inline QString ui_text(const char8_t* utf8) {
  return QString::fromUtf8(utf8);
}

// Multi-line boxes: the logic's line breaks are CR LF, Qt's are LF.
QString local_lines_to_qstring(std::string_view local);
std::string qstring_to_local_lines(const QString& text);

}  // namespace tarnwick
