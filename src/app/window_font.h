#pragma once
// The windows' font family.

namespace tarnwick {

// Makes an installed CJK family the application's font family, when there is one: every
// caption of the windows is Chinese, and with the default (Latin) family Qt opens that
// family first and then searches a fallback family for the Han script, and the light
// auto-hinter analyses both. Size and style stay the application's. Call after the
// QApplication is made, before any window.
void use_cjk_window_font();

}  // namespace tarnwick
