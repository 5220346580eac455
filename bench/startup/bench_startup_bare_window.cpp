// The baseline of the start-up benchmark: a bare Qt window of the app's window size that paints one frame and
// ends right after it. Run with the same display platform as the app (QT_QPA_PLATFORM=offscreen in the benchmark).
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <cstdio>

namespace {

class BareWindow : public QRasterWindow {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), height()), Qt::white);
    if (!painted_) {
      painted_ = true;
      // Says so and ends once this frame has reached the window, as the app does with --quit-after-first-frame.
      QTimer::singleShot(0, [] {
        std::fputs("first frame\n", stdout);
        std::fflush(stdout);
        QGuiApplication::exit(0);
      });
    }
  }

 private:
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  BareWindow window;
  window.resize(375, 667);
  window.show();
  return QGuiApplication::exec();
}
