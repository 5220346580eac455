/*
 * Registers two factories with views::Nib under fixed class names; each one builds a shared
 * object, calls awakeFromNib on it and then returns it.
 */
#include "composer/SenderToolRegistration.h"

#include "composer/KLTMessagePanel.h"
#include "composer/KLTSenderTool.h"
#include "platform/views/Storyboard.h"

void registerSenderToolClasses() {
  views::Nib::registerFactory("KLTSenderTool", [] {
    auto bar = std::make_shared<KLTSenderTool>();
    bar->awakeFromNib();
    return bar;
  });
  views::Nib::registerFactory("KLTMessagePanel", [] {
    auto panel = std::make_shared<KLTMessagePanel>();
    panel->awakeFromNib();
    return panel;
  });
}
