/*
 * Converts between UTF-8 byte strings and QString; the line variants also map CR LF to LF and
 * back, so "a\r\nb" becomes "a\nb".
 */
#include "ui/qt/qt_text.h"

namespace tarnwick {

QString local_to_qstring(std::string_view local) {
  return QString::fromUtf8(local.data(), static_cast<qsizetype>(local.size()));
}

std::string qstring_to_local(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

QString local_lines_to_qstring(std::string_view local) {
  QString text = local_to_qstring(local);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

std::string qstring_to_local_lines(const QString& text) {
  QString crlf = text;
  // Turning every CR LF into LF first keeps an existing CR LF from becoming CR CR LF.
  crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  crlf.replace(QChar('\n'), QStringLiteral("\r\n"));
  return qstring_to_local(crlf);
}

}  // namespace tarnwick
