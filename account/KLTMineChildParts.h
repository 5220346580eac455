#pragma once
// What the screens of a parent's children share: the grey of their secondary texts and the line under an idle
// field, the push of a child's scene of "Mine", and the text of a reply field.
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/View.h"
#include "store/KLTClass.h"

namespace KLTMineChildParts {

inline const views::Color kGreyText = views::Color::rgb(191, 188, 179);
inline const views::Color kLineIdle = views::Color::rgb(241, 237, 230);

// Pushes a scene of "Mine" for the child, animated.
template <class Editor>
void pushEditor(views::ViewController& from, const std::string& scene, const KLTStudentEntityPtr& child) {
  auto editor = views::Storyboard::named("Mine").instantiate<Editor>(scene);
  if (!editor) return;
  editor->setChildObj(child);
  if (auto nav = from.navigationController()) nav->pushViewController(editor, true);
}

}  // namespace KLTMineChildParts
