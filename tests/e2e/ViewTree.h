#pragma once
// Reading the view tree the automation interface answers ({"class", "frame": [x, y, w, h], "text", "hidden",
// "children"}, frames in window points): finding the views a person would look for, and where to tap them.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tests/e2e/AppProcess.h"

namespace e2e {

// Every shown node with a frame for which `match` holds, in tree order; hidden views and what they hold are
// skipped.
inline std::vector<Json> nodesWhere(const Json& tree, const std::function<bool(const Json&)>& match) {
  std::vector<Json> found;
  std::function<void(const Json&)> walk = [&](const Json& node) {
    if (node.value("hidden", false)) return;
    if (node.value("frame", Json::array()).size() == 4 && match(node)) found.push_back(node);
    for (const auto& child : node.value("children", Json::array())) walk(child);
  };
  walk(tree);
  return found;
}

inline std::vector<Json> nodesOfClass(const Json& tree, const std::string& className) {
  return nodesWhere(tree, [&](const Json& node) { return node.value("class", "") == className; });
}

// The centre of a node's frame; nothing for a node without one.
inline std::optional<std::pair<double, double>> centreOf(const Json& node) {
  const auto& f = node.value("frame", Json::array());
  if (f.size() != 4) return std::nullopt;
  return std::make_pair(f[0].get<double>() + f[2].get<double>() / 2, f[1].get<double>() + f[3].get<double>() / 2);
}

inline double topOf(const Json& node) { return node["frame"][1].get<double>(); }

}  // namespace e2e
