#pragma once
// The dependency-injection container: long-lived objects are obtained by class from one default container.
//
// Registration is process-wide and explicit: start-up code calls each folder's registration function, which
// calls di::registerClass<T>(scope, "Name") for its classes, before the container is built. A container consults
// the registrations at every lookup, so a class registered after the container was built is still found. A class
// that never registered is looked up as Scope::Normal (a new instance per lookup).
//
// Declared dependencies and the awake hook: a class derives from di::Injectable and overrides
//
//   void injectDependencies(di::Container& c) override {
//     BaseManager::injectDependencies(c);          // the base class's dependencies first
//     me = c.get<KLTMe>();
//     feedbackService = c.get<KLTFeedbackService>();
//   }
//   void awakeFromContainer() override { BaseManager::awakeFromContainer(); /* ready to work */ }
//
// When the container creates an object it fills its dependencies from itself and then runs its awake hook.
// injectSelf() fills the dependencies of an object the container did not create (no awake hook).
//
// Lookups are serialised by the container's recursive lock (creating an object may look up its dependencies),
// so they are safe from any thread and a singleton is created once. The lock is held while an object is
// created, injected and awoken: an awake hook must not wait for another thread that looks something up.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace di {

enum class Scope {
  Normal,     // a new instance for every lookup
  Singleton,  // one instance per container, created at the first lookup (or when the container is built)
};

class Container;

// Base of classes whose dependencies the container fills.
class Injectable {
 public:
  virtual ~Injectable() = default;
  // Fills the declared dependencies from `container`. Overrides call their base class's version first.
  virtual void injectDependencies(Container& container) { (void)container; }
  // Runs once the container that created the object has filled its dependencies.
  virtual void awakeFromContainer() {}
  // Has the default container fill this object's dependencies (for objects the container did not create).
  void injectSelf();
};

// The container's exception for a programming fault in its configuration. what() is "name: reason".
class ContainerError : public std::logic_error {
 public:
  ContainerError(std::string name, std::string reason);
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string name_;
  std::string reason_;
};

// The name of every ContainerError; the reason says what is wrong and names the class.
inline constexpr char kContainerError[] = "Container Error";

namespace detail {

struct Made {
  std::shared_ptr<void> object;  // points at the registered type T
  Injectable* injectable = nullptr;
};

struct Entry {
  std::string name;
  Scope scope = Scope::Normal;
  std::function<Made()> make;
};

template <class Impl>
Injectable* asInjectable(Impl* p) {
  if constexpr (std::is_base_of_v<Injectable, Impl>) {
    return p;
  } else if constexpr (std::is_polymorphic_v<Impl>) {
    return dynamic_cast<Injectable*>(p);
  } else {
    return nullptr;
  }
}

// A readable name of a type ("store::KLTMe").
std::string typeName(const std::type_info& type);
void registerEntry(std::type_index type, Entry entry);
void unregisterEntry(std::type_index type);
std::optional<Entry> findEntry(std::type_index type);

// How an unregistered class is looked up: normal scope, created with its default constructor.
template <class T>
const Entry& fallbackEntry() {
  static const Entry entry{typeName(typeid(T)), Scope::Normal, []() -> Made {
                             if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
                               auto object = std::make_shared<T>();
                               Injectable* injectable = asInjectable(object.get());
                               return {std::shared_ptr<void>(std::move(object)), injectable};
                             } else {
                               throw ContainerError(kContainerError,
                                                    typeName(typeid(T)) + " is not registered and cannot be "
                                                                          "created with its default constructor");
                             }
                           }};
  return entry;
}

}  // namespace detail

// Registers T (process-wide) with a scope; lookups of T create Impl (T itself by default) with its default
// constructor. `name` is used in error texts (the type's name when empty). A later registration replaces it.
template <class T, class Impl = T>
void registerClass(Scope scope, std::string name = {}) {
  static_assert(std::is_base_of_v<T, Impl>, "Impl must derive from T");
  if (name.empty()) name = detail::typeName(typeid(T));
  detail::registerEntry(typeid(T), {std::move(name), scope, []() -> detail::Made {
                                      auto object = std::make_shared<Impl>();
                                      Injectable* injectable = detail::asInjectable(object.get());
                                      std::shared_ptr<T> asT = std::move(object);
                                      return {std::shared_ptr<void>(std::move(asT)), injectable};
                                    }});
}

// Registers T with a factory (for classes without a default constructor, or to hand out a fake).
template <class T>
void registerFactory(Scope scope, std::string name, std::function<std::shared_ptr<T>()> factory) {
  if (name.empty()) name = detail::typeName(typeid(T));
  detail::registerEntry(typeid(T), {std::move(name), scope, [factory = std::move(factory)]() -> detail::Made {
                                      std::shared_ptr<T> object = factory();
                                      Injectable* injectable = detail::asInjectable(object.get());
                                      return {std::shared_ptr<void>(std::move(object)), injectable};
                                    }});
}

// Forgets T's registration (tests that registered a fake put things back this way).
template <class T>
void unregisterClass() {
  detail::unregisterEntry(typeid(T));
}

// The registered scope of T, or nothing when T never registered.
template <class T>
std::optional<Scope> registeredScope() {
  auto entry = detail::findEntry(typeid(T));
  return entry ? std::optional<Scope>(entry->scope) : std::nullopt;
}

// What a container is built from: configure() lists the eager singletons.
class Module {
 public:
  virtual ~Module() = default;
  virtual void configure() {}

  struct EagerClass {
    std::type_index type;
    std::string name;
  };
  const std::vector<EagerClass>& eagerSingletons() const { return eager_; }

 protected:
  // T must be registered with Scope::Singleton by the time the container is built.
  template <class T>
  void registerEagerSingleton() {
    eager_.push_back({typeid(T), detail::typeName(typeid(T))});
  }

 private:
  std::vector<EagerClass> eager_;
};

class Container {
 public:
  Container();
  ~Container();
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  // Runs module.configure(), then creates every eager singleton (dependencies filled, awake hook run). A listed
  // class that is not registered with singleton scope throws ContainerError (kContainerError) before any
  // eager singleton is created.
  static std::shared_ptr<Container> build(Module& module);

  // The object for T by its scope: the container's instance of a singleton, else a new one.
  template <class T>
  std::shared_ptr<T> get() {
    return std::static_pointer_cast<T>(resolve(typeid(T), detail::fallbackEntry<T>()));
  }

  // Fills the dependencies of an object the container did not create (its awake hook is not run).
  void injectInto(Injectable& object);

  // Makes `instance` this container's object for T (a singleton here, whatever T's registration); for tests
  // that put fakes in place. The instance is used as it is: nothing is injected into it.
  template <class T>
  void bindInstance(std::shared_ptr<T> instance) {
    bind(typeid(T), std::shared_ptr<void>(std::move(instance)));
  }

 private:
  std::shared_ptr<void> resolve(std::type_index type, const detail::Entry& fallback);
  void bind(std::type_index type, std::shared_ptr<void> instance);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The default container, to which all lookups of the app go. defaultContainer() throws ContainerError when
// none was set (for example while the container is still being built).
void setDefaultContainer(std::shared_ptr<Container> container);
std::shared_ptr<Container> defaultContainer();
bool hasDefaultContainer();

// The default container's object for T.
template <class T>
std::shared_ptr<T> getBeanFromDIContainer() {
  return defaultContainer()->get<T>();
}

}  // namespace di
