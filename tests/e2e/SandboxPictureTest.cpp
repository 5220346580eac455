// Pictures of class messages in the real executable against the sandbox school service, judged by the pixels on
// the screen: every member fetches a message's picture at the address the service gives with it (the sending
// device alone has it under its key), so a parent's card draws the picture a teacher sent, and so after the
// reloads, after a restart and on another member's app.
#include <QByteArray>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Strings.h"
#include "tests/e2e/SandboxFixture.h"
#include "tests/e2e/ScreenPixels.h"
#include "tests/e2e/ViewTree.h"

namespace e2e {
namespace sandboxpicturetest {

QImage pictureFile(const std::string& path) { return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32); }

class SandboxPictureTest : public SandboxTest {
 protected:
  // The picture tiles of the message cards wholly in sight (between the bar and the input bar).
  static std::vector<Json> tilesInSight(AppProcess& app) {
    std::vector<Json> out;
    for (const auto& card : nodesOfClass(app.tree(), "KLTMessageImageCard")) {
      for (const auto& tile : nodesOfClass(card, "Button")) {
        const auto& f = tile["frame"];
        if (f[1].get<double>() >= listTopOf(app) && f[1].get<double>() + f[3].get<double>() <= 619) out.push_back(tile);
      }
    }
    return out;
  }
  // Wheels the class list toward older messages until a tile drawing `picture` is in sight, at rest with every
  // reply in; each step waits a little for the tiles in sight to load.
  static bool findDrawn(AppProcess& app, const QImage& picture) {
    app.advance(1);  // a screen being pushed has ended its push
    for (int step = 0; step < 30; ++step) {
      if (!app.advanceUntilSettled()) return false;
      const auto drawn = [&] {
        const QImage screen = screenOf(app);
        for (const auto& tile : tilesInSight(app))
          if (difference(screen, tile["frame"], picture) < kSamePicture) return true;
        return false;
      };
      if (!tilesInSight(app).empty() && app.advanceUntil(drawn, 0.2, 3s)) return true;
      app.wheel(187, 350, -200);
    }
    return false;
  }
};

TEST_F(SandboxPictureTest, AParentsCardDrawsTheSeededPictureOfATeachersMessage) {
  // The first picture of the class's newest picture message.
  const auto rows = queryStore(sandbox.statePath(),
                               "SELECT json_extract(body, '$.attachment[0].data.key') AS key FROM docs WHERE kind = "
                               "'messages' AND json_extract(body, '$.clazz_id') = '" + sandbox.classIdOf(kClassNumber) +
                                   "' AND json_extract(body, '$.attachment[0].type') = 'img' ORDER BY "
                                   "json_extract(body, '$.created_at') DESC LIMIT 1");
  ASSERT_EQ(rows.size(), 1u);
  const QImage picture = pictureFile(std::string(KOLUMTA_SANDBOX_SEED_DIR) + "/pictures/" + rows[0].at("key").value_or(""));
  ASSERT_FALSE(picture.isNull());

  AppProcess& parent = newApp();
  openClassFromHome(parent, kDemoParent, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(parent.advanceUntil([&] { return parent.state().value("topController", "") == "KLTMessageController"; }));
  EXPECT_TRUE(findDrawn(parent, picture)) << parent.tree().dump();
  // The card asked the picture store for it, at the address the message gave.
  EXPECT_FALSE(sandbox.outcomesOf("GET", "/files/" + rows[0].at("key").value_or("")).empty());
  // After the reloads, and after a restart.
  advancePastReloads(parent);
  reopenClass(parent, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(findDrawn(parent, picture));
  restartApp(parent);
  ASSERT_FALSE(HasFatalFailure());
  openClassRow(parent, "三年级二班");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(findDrawn(parent, picture));
}

}  // namespace sandboxpicturetest
}  // namespace e2e
