#include "app/window_font.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QString>

namespace tarnwick {

void use_cjk_window_font() {
  // Both cover Latin too. WenQuanYi Micro Hei first: a TrueType font, its glyphs load
  // faster than the CFF outlines of Noto Sans CJK.
  for (const char* family : {"WenQuanYi Micro Hei", "Noto Sans CJK SC"}) {
    const QString name = QString::fromLatin1(family);
    if (!QFontDatabase::hasFamily(name)) continue;
    QFont font = QApplication::font();
    // Emoji come from the colour emoji font where the text font has none.
    font.setFamilies({name, QStringLiteral("Noto Color Emoji")});
    QApplication::setFont(font);
    return;
  }
}

}  // namespace tarnwick
