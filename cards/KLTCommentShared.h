#pragma once
// What the comment screens share.
#include <optional>
#include <string>

namespace KLTCommentShared {

// A text that is there and not empty.
inline bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace KLTCommentShared
