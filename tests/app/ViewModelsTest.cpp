// View models and their registry.
#include <gtest/gtest.h>

#include "frame/ViewModels.h"

namespace viewmodelstest {

class CountingModel : public KLTViewModel {
 public:
  int loads = 0;
  std::vector<bool> appearances;
  void viewDidLoad() override { ++loads; }
  void viewWillAppear(bool animated) override { appearances.push_back(animated); }
};
class OtherModel : public CountingModel {};

TEST(ViewModelsTest, OneModelPerClassAndSnapshotsForForwarding) {
  KLTViewModelManager manager;
  auto first = KLTViewModel::viewModel<CountingModel>(std::string("data"));
  auto second = KLTViewModel::viewModel<CountingModel>(42);
  auto other = KLTViewModel::viewModel<OtherModel>({});
  EXPECT_EQ(std::any_cast<std::string>(first->data()), "data");
  manager.registerViewModel(first);
  manager.registerViewModel(second);  // replaces the first
  manager.registerViewModel(other);
  EXPECT_EQ(manager.count(), 2u);
  manager.doAllViewModelFunctions([](KLTViewModel& m) { m.viewDidLoad(); });
  EXPECT_EQ(first->loads, 0);
  EXPECT_EQ(second->loads, 1);
  EXPECT_EQ(other->loads, 1);

  // Unregistering inside the walk still reaches every model of the snapshot.
  int calls = 0;
  manager.doAllViewModelFunctions([&](KLTViewModel& m) {
    ++calls;
    manager.unregisterViewModel(other);
    m.viewWillAppear(true);
  });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(other->appearances, std::vector<bool>{true});
  EXPECT_EQ(manager.count(), 1u);
  manager.unregisterViewModel(other);  // not registered: nothing changes
  manager.unregisterViewModel(first);  // the same class as the stored model: removes it
  EXPECT_EQ(manager.count(), 0u);
}

TEST(ViewModelsTest, AModelDoesNotKeepItsControllerAlive) {
  auto model = KLTViewModel::viewModel<CountingModel>({});
  // A stand-in for a controller: only the ownership matters here.
  auto owner = std::make_shared<int>(1);
  model->addToViewController(std::shared_ptr<views::ViewController>(owner, nullptr));
  EXPECT_TRUE(model->hasController());
  EXPECT_EQ(owner.use_count(), 1);
  owner.reset();
  EXPECT_FALSE(model->hasController());
  EXPECT_FALSE(model->controller());

  bool pushed = false;
  model->onPushControllerHandler = [&] { pushed = true; };
  model->onPushControllerHandler();
  EXPECT_TRUE(pushed);
}

}  // namespace viewmodelstest
