#include "ui/qt/steady_scroll_bar.h"

#include <QPaintEvent>
#include <QStyleOptionSlider>

namespace tarnwick {

SteadyScrollBar::SteadyScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

ScrollBarLook SteadyScrollBar::look() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QStyle* bar_style = style();
  const auto part = [&](QStyle::SubControl sub) {
    return bar_style->subControlRect(QStyle::CC_ScrollBar, &option, sub, this);
  };
  ScrollBarLook look;
  look.rect = option.rect;
  look.state = option.state;
  look.active = option.activeSubControls;
  look.direction = option.direction;
  look.groove = part(QStyle::SC_ScrollBarGroove);
  look.slider = part(QStyle::SC_ScrollBarSlider);
  look.add_line = part(QStyle::SC_ScrollBarAddLine);
  look.sub_line = part(QStyle::SC_ScrollBarSubLine);
  look.add_page = part(QStyle::SC_ScrollBarAddPage);
  look.sub_page = part(QStyle::SC_ScrollBarSubPage);
  look.has_range = option.minimum < option.maximum;
  look.at_minimum = option.sliderPosition <= option.minimum;
  look.at_maximum = option.sliderPosition >= option.maximum;
  return look;
}

void SteadyScrollBar::sliderChange(SliderChange change) {
  // A bar that fades in on a change (a transient style) has to be told every change.
  const bool transient = style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this);
  if (painted_ && !transient && change != SliderOrientationChange && look() == *painted_) {
    return;
  }
  painted_.reset();
  QScrollBar::sliderChange(change);
}

void SteadyScrollBar::paintEvent(QPaintEvent* event) {
  QScrollBar::paintEvent(event);
  const ScrollBarLook now = look();
  // A part of the bar painted anew shows the old look elsewhere unless the look is the same.
  const bool whole = QRegion(rect()).subtracted(event->region()).isEmpty();
  if (whole || painted_ == now) {
    painted_ = now;
  } else {
    painted_.reset();
  }
}

}  // namespace tarnwick
