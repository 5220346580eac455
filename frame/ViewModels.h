#pragma once
// View models: each builds and fills one part of a screen and follows its controller's life cycle. The controller
// owns a KLTViewModelManager, which owns the models (one per model class) and forwards calls to them. Main
// thread only.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace views {
class View;
class ViewController;
}  // namespace views

class KLTViewModel {
 public:
  virtual ~KLTViewModel() = default;

  // A model of class M created with its data.
  template <class M>
  static std::shared_ptr<M> viewModel(std::any data) {
    auto model = std::make_shared<M>();
    model->initWithData(std::move(data));
    return model;
  }

  virtual void initWithData(std::any data) { data_ = std::move(data); }
  // Keeps the controller without owning it; subclasses add their views to it and call this base.
  virtual void addToViewController(const std::shared_ptr<views::ViewController>& controller) {
    controller_ = controller;
  }

  // Life-cycle hooks, forwarded by the controller.
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }
  // The controller is going away.
  virtual void viewDealloc() {}
  // The user is leaving the screen.
  virtual void pop() {}

  const std::any& data() const { return data_; }
  void setData(std::any data) { data_ = std::move(data); }
  const std::shared_ptr<views::View>& view() const { return view_; }
  void setView(std::shared_ptr<views::View> view) { view_ = std::move(view); }
  // Nothing once the controller is gone.
  std::shared_ptr<views::ViewController> controller() const { return controller_.lock(); }
  bool hasController() const { return !controller_.expired(); }

  // Called, when set, just before the model pushes another screen onto its controller's navigation stack.
  std::function<void()> onPushControllerHandler;

 private:
  std::any data_;
  std::shared_ptr<views::View> view_;
  std::weak_ptr<views::ViewController> controller_;
};

class KLTViewModelManager {
 public:
  // Stores the model under its class name, replacing a model of the same class.
  void registerViewModel(const std::shared_ptr<KLTViewModel>& model);
  // Removes whichever model of the model's class is stored.
  void unregisterViewModel(const std::shared_ptr<KLTViewModel>& model);
  // Calls the block once for each model of a snapshot taken at the start.
  void doAllViewModelFunctions(const std::function<void(KLTViewModel&)>& block) const;

  std::size_t count() const { return models_.size(); }

 private:
  std::map<std::string, std::shared_ptr<KLTViewModel>> models_;
};
