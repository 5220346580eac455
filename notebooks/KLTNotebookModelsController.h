#pragma once
// The base of the notebook screens built from view models: it owns the registry and forwards the appearance calls
// to every registered model (after the base when appearing, before it when disappearing).
#include <memory>

#include "frame/ViewModels.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Layout.h"
#include "platform/views/TableView.h"
#include "platform/views/Window.h"
#include "ui/KLTBaseViewController.h"

// The root view of these screens: its models describe their views' places as rules, applied on every layout pass.
class KLTNotebookRootView : public views::View {
 public:
  using views::View::View;
  std::string className() const override { return "KLTNotebookRootView"; }
  views::Layout layout;
  void layoutSubviews() override {
    views::View::layoutSubviews();
    layout.apply();
  }
  // The rules of a model's view, or none when the view is not such a root.
  static views::Layout* layoutOf(const std::shared_ptr<views::View>& view) {
    auto root = std::dynamic_pointer_cast<KLTNotebookRootView>(view);
    return root ? &root->layout : nullptr;
  }
  // A plain, separator-less table filling `view` (in the view's colour), laid out by the root's rules when `view` is
  // such a root; without a view the table stands alone.
  static std::shared_ptr<views::TableView> fillingTable(const std::shared_ptr<views::View>& view) {
    auto table = std::make_shared<views::TableView>();
    table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
    table->setBackgroundColor(view ? view->backgroundColor() : views::Color::white());
    if (view) {
      table->setFrame(view->bounds());
      view->addSubview(table);
      if (auto* layout = layoutOf(view)) layout->edges(table);
    }
    return table;
  }
};

class KLTNotebookModelsController : public KLTBaseViewController {
 public:
  void loadView() override { setView(std::make_shared<KLTNotebookRootView>(views::Screen::main().bounds())); }
  void viewWillAppear(bool animated) override {
    KLTBaseViewController::viewWillAppear(animated);
    forEach([animated](KLTViewModel& m) { m.viewWillAppear(animated); });
  }
  void viewDidAppear(bool animated) override {
    KLTBaseViewController::viewDidAppear(animated);
    forEach([animated](KLTViewModel& m) { m.viewDidAppear(animated); });
  }
  void viewWillDisappear(bool animated) override {
    forEach([animated](KLTViewModel& m) { m.viewWillDisappear(animated); });
    KLTBaseViewController::viewWillDisappear(animated);
  }
  void viewDidDisappear(bool animated) override {
    forEach([animated](KLTViewModel& m) { m.viewDidDisappear(animated); });
    KLTBaseViewController::viewDidDisappear(animated);
  }

 protected:
  // A new registry (the models of an earlier one are dropped).
  KLTViewModelManager& newRegistry() {
    registry_ = std::make_unique<KLTViewModelManager>();
    return *registry_;
  }
  // Attaches a model to this screen and its view, and registers it.
  void attach(const std::shared_ptr<KLTViewModel>& model) {
    model->addToViewController(foundation::shared_this(this));
    model->setView(view());
    registry_->registerViewModel(model);
  }
  void forEach(const std::function<void(KLTViewModel&)>& block) {
    if (registry_) registry_->doAllViewModelFunctions(block);
  }

 private:
  std::unique_ptr<KLTViewModelManager> registry_;
};
