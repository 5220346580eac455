/*
 * Gives screens a common white navigation look and a grey root view with a table.
 */
#include "account/KLTMineLook.h"

#include "platform/views/Window.h"
#include "ui/KLTColor.h"

namespace KLTMineLook {

void loadWhiteScreen(KLTBaseViewController& screen, const std::string& backTitle) {
  screen.setNavigationStyle(KLTNavigationStyleWhite);
  screen.setUseLeftItem(KPLeftItemPop);
  // Named with its class to bypass virtual dispatch: a plain viewDidLoad() would run the caller's
  // override, which calls this function again without end.
  screen.KLTBaseViewController::viewDidLoad();
  screen.setBackTitle(backTitle);
}

std::shared_ptr<views::TableView> installTableRoot(views::ViewController& screen) {
  auto root = std::make_shared<views::View>(views::Screen::main().bounds());
  root->setBackgroundColor(KLTColor::grayColor01());
  screen.setView(root);
  auto table = std::make_shared<views::TableView>(root->bounds());
  table->setBackgroundColor(KLTColor::grayColor01());
  root->addSubview(table);
  return table;
}

}  // namespace KLTMineLook
