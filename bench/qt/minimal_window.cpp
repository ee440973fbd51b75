// The baselines of the start-up and memory figures: a Qt Widgets program with one empty
// window, or (with --text) one label of Chinese text, which makes Qt load its font database
// as every window with text does. It prints TARNWICK_SHOWN at its first paint, like the
// program does when asked.

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>
#include <cstdio>
#include <cstring>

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
  if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
    auto* label = new QLabel(QString::fromUtf8(u8"请用手机登录影子QQ然后扫描二维码"), &window);
    label->move(8, 8);
  }
  FirstPaint reporter;
  window.installEventFilter(&reporter);
  window.show();
  return app.exec();
}
