#pragma once
// The class alert manager: an eager singleton of the container with the current user as its declared dependency.
#include <memory>
#include <string>

#include "app/BaseClasses.h"
#include "store/KLTMe.h"

class KLTAlertManager : public BaseManager {
 public:
  void injectDependencies(di::Container& c) override;
  void awakeFromContainer() override;

  // The class-denied alert with the server's text as its content (main queue). The dialog belongs to the
  // class screens; until they exist the text is only kept.
  virtual void showClassDenyAlert(const std::string& text);
  const std::string& lastClassDenyText() const { return lastClassDenyText_; }

  std::shared_ptr<KLTMe> me;

 private:
  std::string lastClassDenyText_;
};
