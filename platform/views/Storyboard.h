#pragma once
// Registries that stand for storyboards and nibs: screens register factories that build a controller or a view in
// code, and callers look them up by storyboard and identifier, or by nib name. An unknown name is a programming
// error and throws std::logic_error naming it. Main thread only.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/views/ViewController.h"

namespace views {

class Storyboard {
 public:
  using Factory = std::function<std::shared_ptr<ViewController>()>;

  // Registers (or replaces) the factory of `identifier` in `storyboard`.
  static void registerFactory(const std::string& storyboard, const std::string& identifier, Factory factory);
  static void unregisterFactory(const std::string& storyboard, const std::string& identifier);
  static bool hasFactory(const std::string& storyboard, const std::string& identifier);

  // A storyboard by name; an unknown name throws std::logic_error.
  static Storyboard named(const std::string& name);
  const std::string& name() const { return name_; }
  // A new controller from the factory; an unknown identifier throws std::logic_error naming it and the storyboard,
  // and so does a factory that returns nothing.
  std::shared_ptr<ViewController> instantiate(const std::string& identifier) const;
  // instantiate() that also insists on the class; a controller of another class throws std::logic_error.
  template <class T>
  std::shared_ptr<T> instantiate(const std::string& identifier) const {
    auto c = std::dynamic_pointer_cast<T>(instantiate(identifier));
    if (!c) throw std::logic_error("Storyboard '" + name_ + "': '" + identifier + "' is not of the expected class");
    return c;
  }

 private:
  explicit Storyboard(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

class Nib {
 public:
  using Factory = std::function<std::shared_ptr<View>()>;

  static void registerFactory(const std::string& name, Factory factory);
  static void unregisterFactory(const std::string& name);
  static bool hasFactory(const std::string& name);
  // A new view from the factory; an unknown name (or a factory that returns nothing) throws std::logic_error.
  static std::shared_ptr<View> load(const std::string& name);
  template <class T>
  static std::shared_ptr<T> load(const std::string& name) {
    auto v = std::dynamic_pointer_cast<T>(load(name));
    if (!v) throw std::logic_error("Nib '" + name + "' is not of the expected class");
    return v;
  }
};

}  // namespace views
