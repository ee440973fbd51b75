#include "ui/qt/qt_text.h"

#include "text/encoding.h"

namespace tarnwick {

// Files that include Qt also hold local-text literals ("QQ：" and the keyword window's
// texts); they must come out as GBK bytes here too.
static_assert(sizeof("：") == 3 && "："[0] == '\xA3' && "："[1] == '\xBA',
              "narrow literals must compile to local text (GBK)");

QString local_to_qstring(std::string_view local) {
  const std::string utf8 = local_to_utf8(local);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string qstring_to_local(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return utf8_to_local(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QString local_lines_to_qstring(std::string_view local) {
  QString text = local_to_qstring(local);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

std::string qstring_to_local_lines(const QString& text) {
  QString crlf = text;
  crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  crlf.replace(QChar('\n'), QStringLiteral("\r\n"));
  return qstring_to_local(crlf);
}

}  // namespace tarnwick
