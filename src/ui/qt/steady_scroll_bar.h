#pragma once
// A scroll bar that repaints only when what it shows changes. A table view sets its bars'
// range and steps on every change of its rows, and Qt repaints a bar on each of these, also
// when the handle stays on the same pixels: a full event list takes in a batch of rows at the
// bottom and lets as many go at the top, and its bars look the same after it as before. A
// repainted bar is not opaque, so the widgets under it paint again too, the Fusion group box's
// frame among them, and Qt's raster painting hands pieces of such fills and scaled pixmaps to
// its thread pool and waits for them on the window's thread.

#include <QScrollBar>
#include <QStyle>
#include <optional>

namespace tarnwick {

// What a scroll bar's pixels depend on besides its style, its palette and the pointer over it or
// pressing it (whose changes repaint the bar on their own): its rectangle and state, where the
// style puts its parts, and whether it has a range and stands at either end (styles may draw
// an arrow or the handle differently there).
struct ScrollBarLook {
  QRect rect;
  QStyle::State state;
  QStyle::SubControls active;
  Qt::LayoutDirection direction = Qt::LeftToRight;
  QRect groove, slider, add_line, sub_line, add_page, sub_page;
  bool has_range = false;
  bool at_minimum = false;
  bool at_maximum = false;
  bool operator==(const ScrollBarLook&) const = default;
};

class SteadyScrollBar : public QScrollBar {
 public:
  explicit SteadyScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

 protected:
  void sliderChange(SliderChange change) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  ScrollBarLook look() const;

  // The look every pixel of the bar shows; none while a repaint of a new look is due.
  std::optional<ScrollBarLook> painted_;
};

}  // namespace tarnwick
