// The baseline of the start-up and memory figures: a Qt Widgets program with one empty
// window. It prints TARNWICK_SHOWN at its first paint, like the program does when asked.

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>

namespace {

class FirstPaint : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !done_) {
      done_ = true;
      std::printf("TARNWICK_SHOWN\n");
      std::fflush(stdout);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(580, 436);
  FirstPaint reporter;
  window.installEventFilter(&reporter);
  window.show();
  return app.exec();
}
