/*
 * Lets a test compare one ordered list of events across several controllers. The test makes a log,
 * passes it to each controller it builds, and every overridden callback calls the base class first
 * and then appends its entry. The helpers supply an offscreen 320 by 480 window and move the
 * virtual clock.
 */
#pragma once
// A controller for the controller tests that records its life cycle into a shared log ("A.willAppear" …).
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Label.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"

namespace probe {

using Log = std::shared_ptr<std::vector<std::string>>;

inline Log makeLog() { return std::make_shared<std::vector<std::string>>(); }

// Shares ownership of the log, so entries can still be read after the controller is gone.
class Probe : public views::ViewController {
 public:
  Probe(std::string name, Log log) : name_(std::move(name)), log_(std::move(log)) { setTitle(name_); }
  const std::string& name() const { return name_; }
  void viewDidLoad() override {
    ViewController::viewDidLoad();
    auto label = std::make_shared<views::Label>(views::Rect(20, 100, 200, 30));
    label->setText("screen " + name_);
    view()->addSubview(label);
    add("didLoad");
  }
  void viewWillAppear(bool a) override {
    ViewController::viewWillAppear(a);
    add("willAppear");
  }
  void viewDidAppear(bool a) override {
    ViewController::viewDidAppear(a);
    add("didAppear");
  }
  void viewWillDisappear(bool a) override {
    ViewController::viewWillDisappear(a);
    add("willDisappear");
  }
  void viewDidDisappear(bool a) override {
    ViewController::viewDidDisappear(a);
    add("didDisappear");
  }

 private:
  void add(const std::string& what) { log_->push_back(name_ + "." + what); }
  std::string name_;
  Log log_;
};

inline std::shared_ptr<Probe> make(const std::string& name, const Log& log) {
  return std::make_shared<Probe>(name, log);
}

inline std::shared_ptr<views::Window> window() {
  return views::Window::make(views::Size{320, 480}, 1, views::Window::Surface::Offscreen);
}

// The explicit cast turns a fraction such as 0.1 into the clock's own duration type, which an
// implicit conversion refuses when that type counts whole ticks.
inline void advance(double seconds) {
  dispatch::VirtualTime::advance(std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace probe
