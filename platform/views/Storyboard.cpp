/*
 * Keeps two process-wide maps of factories, one keyed by storyboard and identifier, the other by
 * nib name. Registration fills them, and lookups run the stored factory, turning a missing entry
 * or a null result into an exception. A Storyboard object holds just its name, so factories must
 * be registered before named() is called, and each instantiate() consults the map as it is then.
 */
#include "platform/views/Storyboard.h"

#include <map>
#include <utility>

namespace views {

namespace {

// A function-local static is built on first use, so factories can be registered even during static
// initialization of other source files.
std::map<std::pair<std::string, std::string>, Storyboard::Factory>& scenes() {
  static std::map<std::pair<std::string, std::string>, Storyboard::Factory> m;
  return m;
}

std::map<std::string, Nib::Factory>& nibs() {
  static std::map<std::string, Nib::Factory> m;
  return m;
}

}  // namespace

void Storyboard::registerFactory(const std::string& storyboard, const std::string& identifier, Factory factory) {
  // Rejecting an empty factory here points at the faulty registration rather than at a later
  // instantiate().
  if (!factory) throw std::logic_error("Storyboard '" + storyboard + "': empty factory for '" + identifier + "'");
  scenes()[{storyboard, identifier}] = std::move(factory);
}

// Removing a storyboard's last scene makes its name unknown to named().
void Storyboard::unregisterFactory(const std::string& storyboard, const std::string& identifier) {
  scenes().erase({storyboard, identifier});
}

bool Storyboard::hasFactory(const std::string& storyboard, const std::string& identifier) {
  return scenes().count({storyboard, identifier}) > 0;
}

Storyboard Storyboard::named(const std::string& name) {
  // A storyboard exists once any scene is registered under it.
  auto it = scenes().lower_bound({name, std::string()});
  // Keys sort by storyboard, then identifier, and the empty identifier sorts first, so the search
  // lands on the storyboard's first scene if it has one. With only "Main" registered, "Login"
  // lands on a "Main" key and throws.
  if (it == scenes().end() || it->first.first != name)
    throw std::logic_error("Could not find a storyboard named '" + name + "'");
  return Storyboard(name);
}

std::shared_ptr<ViewController> Storyboard::instantiate(const std::string& identifier) const {
  auto it = scenes().find({name_, identifier});
  if (it == scenes().end())
    throw std::logic_error("Storyboard '" + name_ + "' doesn't contain a view controller with identifier '" +
                           identifier + "'");
  auto factory = it->second;  // the factory may register more scenes
  auto c = factory();
  if (!c) throw std::logic_error("Storyboard '" + name_ + "': the factory of '" + identifier + "' made nothing");
  return c;
}

void Nib::registerFactory(const std::string& name, Factory factory) {
  if (!factory) throw std::logic_error("Nib '" + name + "': empty factory");
  nibs()[name] = std::move(factory);
}

void Nib::unregisterFactory(const std::string& name) { nibs().erase(name); }

bool Nib::hasFactory(const std::string& name) { return nibs().count(name) > 0; }

std::shared_ptr<View> Nib::load(const std::string& name) {
  auto it = nibs().find(name);
  if (it == nibs().end()) throw std::logic_error("Could not load the nib named '" + name + "'");
  // Copied so that a factory which replaces or unregisters its own entry doesn't destroy the
  // function while it runs.
  auto factory = it->second;
  auto v = factory();
  if (!v) throw std::logic_error("Nib '" + name + "': the factory made nothing");
  return v;
}

}  // namespace views
