#pragma once
// Reaching a window's controls in tests: by the control names the windows give them.

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

namespace tarnwick {

// UTF-8 text (a u8"..." literal) as a QString.
inline QString q(const char8_t* text) {
  return QString::fromUtf8(text);
}

// The control of type W named `name` inside `window`; a test failure when there is none.
template <class W>
W* find_control(const QObject* window, const char8_t* name) {
  W* widget = window->findChild<W*>(q(name));
  EXPECT_NE(widget, nullptr) << q(name).toStdString();
  return widget;
}

}  // namespace tarnwick
