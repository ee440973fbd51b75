#pragma once
// Holds the own repaints of a scroll area's bar containers while the area lays itself out.
// Each time the area lays out its children (a table does it on every change of its margins,
// so after every batch of rows, and again when a bar's range changes) it raises both bars'
// containers, each above the other in turn, and Qt repaints a raised widget and all that lies
// under it: both bars, the area's frame and the frames of the widgets around it, which Qt's
// raster painting partly hands to its thread pool and waits for. A container paints nothing of
// its own: its bar covers it and repaints itself when it changes. So while this object lives
// the containers' own repaints are held, and when it goes only the areas that a container
// took, left, or shares with another part of the scroll area are painted again.

#include <QRect>
#include <array>
#include <cstddef>

class QAbstractScrollArea;
class QWidget;

namespace tarnwick {

class HeldBarRepaints {
 public:
  explicit HeldBarRepaints(QAbstractScrollArea& area);
  ~HeldBarRepaints();
  HeldBarRepaints(const HeldBarRepaints&) = delete;
  HeldBarRepaints& operator=(const HeldBarRepaints&) = delete;

 private:
  struct Held {
    QWidget* container = nullptr;
    bool visible = false;
    QRect geometry;
  };
  bool overlaps_sibling(const QWidget& container) const;

  QAbstractScrollArea& area_;
  std::array<Held, 2> held_{};
  std::size_t count_ = 0;
};

}  // namespace tarnwick
