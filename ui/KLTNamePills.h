#pragma once
// Children's names as pill buttons laid into lines, as the confirm details, the viewer list and the signed-member
// grids show them. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/views/Button.h"
#include "platform/views/Color.h"
#include "platform/views/Geometry.h"

// Children's names as pills: 28 high, in lines as wide as the screen less 28, 2 apart.
namespace KLTNamePills {
inline constexpr double kHeight = 28;
inline constexpr double kGap = 2;
// The line width: screen width − 28.
double lineWidth();
// The width of a pill for the name in the 13 pt system font, plus `extra`, at least `minimum`.
double width(const std::string& name, double extra, double minimum);
// Frames of pills of those widths walked into lines: a pill that would pass the line's end starts a new line, unless
// it is the line's first (a single name wider than a line keeps its own line instead of leaving an empty one).
std::vector<views::Rect> layout(const std::vector<double>& widths);
// The height of the walk: the last pill's bottom, 0 without pills.
double height(const std::vector<views::Rect>& frames);
// A pill button titled with the name: white 13 pt title, corner radius 14, the background and its pressed colour.
std::shared_ptr<views::Button> make(const std::string& name, const views::Color& background,
                                    const std::optional<views::Color>& pressed);
}  // namespace KLTNamePills
