// The class message screen in the real executable against the sandbox school service, moved far in one step (a
// wheel with a large step, a dragged scroll bar, End or Page Down): the rows it lands on are drawn as cards at once
// and stay so, wherever the list held only place holders for them.
#include <QImage>

#include <algorithm>
#include <string>

#include "tests/e2e/SandboxFixture.h"
#include "tests/e2e/ScreenPixels.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace sandboxlistjumptest {

constexpr char kTeacherCell[] = "KLTBaseMessageToCell";
constexpr char kParentCell[] = "KLTBaseMessageFromCell";

class SandboxListJumpTest : public SandboxTest {
 protected:
  // Why the rows of the class screen's list in sight are not all drawn, or "" when they are: every row in sight is
  // a message card (with its texts and its ink on the screen), a day or a tip, none an empty cell.
  static std::string rowsInSightFault(AppProcess& app) {
    const Json tree = app.tree();
    const double top = listTopOf(app);
    double bottom = 667;  // above the parent's comment bar
    for (const auto& bar : nodesOfClass(tree, "KLTMessageCommentFooter")) bottom = std::min(bottom, topOf(bar));
    const QImage screen = screenOf(app);
    if (screen.isNull()) return "no screenshot";
    const double scale = screen.width() / 375.0;
    std::size_t cards = 0;
    for (const auto& table : nodesOfClass(tree, "TableView"))
      for (const auto& cell : table.value("children", Json::array())) {
        const auto& f = cell.value("frame", Json::array());
        if (f.size() != 4 || cell.value("hidden", false)) continue;
        const double y0 = std::max(top, f[1].get<double>());
        const double y1 = std::min(bottom, f[1].get<double>() + f[3].get<double>());
        if (y1 <= y0) continue;
        const std::string cls = cell.value("class", "");
        const std::string where = cls + " at " + f.dump();
        // The rows' cells; the table's header, footer and scroll indicator are no rows.
        if (cls.find("Cell") == std::string::npos || cls == "KLTMessageTipCell") continue;
        if (cls != kTeacherCell && cls != kParentCell) return "a row in sight is not drawn: " + where;
        ++cards;
        if (nodesWhere(cell, [](const Json& n) { return !n.value("text", "").empty(); }).empty())
          return "a card without texts: " + where;
        // Text and pictures leave ink on the white card; an empty cell leaves none. Only where enough of it shows.
        if (y1 - y0 < 60) continue;
        std::size_t ink = 0, all = 0;
        for (int y = static_cast<int>(y0 * scale); y < static_cast<int>(y1 * scale); ++y)
          for (int x = 0; x < screen.width(); ++x, ++all) {
            const QRgb p = screen.pixel(x, y);
            ink += 765 - qRed(p) - qGreen(p) - qBlue(p) > 240;
          }
        if (ink * 200 < all) return "a card without ink on the screen: " + where;
      }
    return cards ? "" : "no card in sight";
  }
  // Wheels the list by dy at once; once it has come to rest, and again 3 s later, every row in sight is drawn.
  static void jumpAndLook(AppProcess& app, double dy, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(app.wheel(187, 400, dy));
    ASSERT_TRUE(app.advanceUntilSettled());
    EXPECT_EQ(rowsInSightFault(app), "") << app.tree().dump();
    app.advance(3);
    EXPECT_EQ(rowsInSightFault(app), "");
  }
};

// A long jump of the list, on its first page and across the whole list, either way: the rows it lands on are drawn
// cards, for a teacher and for a parent.
TEST_F(SandboxListJumpTest, EveryRowAJumpLandsOnIsADrawnCard) {
  for (const bool teacher : {true, false}) {
    SCOPED_TRACE(teacher ? "teacher" : "parent");
    AppProcess& app = newApp();
    if (teacher) {
      openDemoTeacherClass(app);
    } else {
      openClassFromHome(app, kDemoParent, "三年级二班");
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_TRUE(app.advanceUntil([&] { return app.state().value("topController", "") == "KLTMessageController"; }));
      app.advance(1);
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(app.advanceUntilSettled());
    EXPECT_EQ(rowsInSightFault(app), "");
    jumpAndLook(app, -4000, "4,000 points toward the oldest");
    jumpAndLook(app, 4000, "4,000 points back");
    jumpAndLook(app, -3000, "3,000 points toward the oldest");
    jumpAndLook(app, -100000, "to the top of the whole list");
    jumpAndLook(app, 100000, "to the end of the whole list");
    ASSERT_FALSE(HasFatalFailure());
    app.stop();
  }
}

}  // namespace sandboxlistjumptest
}  // namespace e2e
