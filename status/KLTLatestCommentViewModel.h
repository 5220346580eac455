#pragma once
// The footer of the class message list that announces new replies. Its counts come with the comment
// notices; until then the footer is an empty band of the list's width. Main thread only.
#include <cstdint>
#include <memory>

#include "app/KLTClassScope.h"
#include "app/ViewModels.h"
#include "store/KLTClass.h"

class KLTLatestCommentViewModel : public KLTViewModel, public KLTClassScope {
 public:
  static constexpr double kFooterHeight = 72;

  // Builds the footer view (not added to the screen: the list shows it).
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
};
