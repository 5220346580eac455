// The older sending forwarder: each step reaches the delegate on a later turn of the main queue, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgservice/KLTSender.h"
#include "platform/dispatch/Dispatch.h"

namespace sendertest {

struct Steps : KLTSenderProtocol {
  std::vector<std::string> seen;
  void willSendMessage(const KLTMessageEntityPtr&) override { seen.push_back("will"); }
  void didSendMessage(const KLTMessageEntityPtr&) override { seen.push_back("did"); }
  void failSendMessage(const KLTMessageEntityPtr&) override { seen.push_back("fail"); }
};

TEST(KLTSenderTest, StepsReachTheDelegateLaterOnTheMainQueueWhileItLives) {
  auto delegate = std::make_shared<Steps>();
  KLTSender sender;
  sender.initSender();
  sender.setDelegate(delegate);
  sender.willSendMessage(nullptr);
  sender.didSendMessage(nullptr);
  sender.failSendMessage(nullptr);
  EXPECT_TRUE(delegate->seen.empty());
  dispatch::drain();
  EXPECT_EQ(delegate->seen, (std::vector<std::string>{"will", "did", "fail"}));

  // A queued step does not keep its delegate: one gone before the main queue runs hears nothing.
  std::vector<std::string> heardByGone;
  struct Gone : KLTSenderProtocol {
    std::vector<std::string>* heard = nullptr;
    void didSendMessage(const KLTMessageEntityPtr&) override { heard->push_back("did"); }
  };
  auto gone = std::make_shared<Gone>();
  gone->heard = &heardByGone;
  sender.setDelegate(gone);
  sender.didSendMessage(nullptr);
  gone.reset();
  dispatch::drain();
  EXPECT_TRUE(heardByGone.empty());
}

}  // namespace sendertest
