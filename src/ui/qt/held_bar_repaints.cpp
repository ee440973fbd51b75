#include "ui/qt/held_bar_repaints.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace tarnwick {

HeldBarRepaints::HeldBarRepaints(QAbstractScrollArea& area) : area_(area) {
  for (QScrollBar* bar : {area.verticalScrollBar(), area.horizontalScrollBar()}) {
    QWidget* container = bar->parentWidget();
    // Held already (a layout inside a layout), or a bar that is not in a container of the area.
    if (container == nullptr || container->parentWidget() != &area ||
        container->testAttribute(Qt::WA_UpdatesDisabled)) {
      continue;
    }
    held_[count_++] = {container, container->isVisible(), container->geometry()};
    // The flag alone: setUpdatesEnabled(true) would repaint the container when it ends.
    container->setAttribute(Qt::WA_UpdatesDisabled, true);
  }
}

HeldBarRepaints::~HeldBarRepaints() {
  for (std::size_t i = 0; i < count_; ++i) {
    const Held& held = held_[i];
    held.container->setAttribute(Qt::WA_UpdatesDisabled, false);
    const bool visible = held.container->isVisible();
    const QRect geometry = held.container->geometry();
    if (visible != held.visible || geometry != held.geometry) {
      if (held.visible) area_.update(held.geometry);
      if (visible) area_.update(geometry);
    } else if (visible && overlaps_sibling(*held.container)) {
      area_.update(geometry);  // raised over, or under, another part: the order shows
    }
  }
}

bool HeldBarRepaints::overlaps_sibling(const QWidget& container) const {
  for (QObject* object : area_.children()) {
    auto* other = qobject_cast<QWidget*>(object);
    if (other != nullptr && other != &container && other->isVisible() && !other->isWindow() &&
        other->geometry().intersects(container.geometry())) {
      return true;
    }
  }
  return false;
}

}  // namespace tarnwick
