/*
 * Answers the finished-launching event with true and does no other work there.
 */
#pragma once
// The activities' application-delegate widget.
#include "app/AppDelegateWidget.h"

class KLTActivityWidget : public AppDelegateWidget {
 public:
  bool applicationDidFinishLaunchingWithOptions(Application&, const foundation::Json&) override { return true; }
};
