#pragma once
// What the screens of the storyboard "Mine" share: the white bar with a back item that pops and a back title, and
// the grey root view filled by a table.
#include <memory>
#include <string>

#include "platform/views/TableView.h"
#include "ui/KLTBaseViewController.h"

namespace KLTMineLook {
// The screen's viewDidLoad up to its own work: white bar, back item, the base's loading, then the back title.
void loadWhiteScreen(KLTBaseViewController& screen, const std::string& backTitle);
// A grey root view of the screen's size with a table filling it; the table is returned.
std::shared_ptr<views::TableView> installTableRoot(views::ViewController& screen);
}  // namespace KLTMineLook
