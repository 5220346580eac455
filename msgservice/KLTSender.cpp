/*
 * Passes a message's will-send, did-send and fail-send steps to a delegate on the main queue; the
 * three public methods differ just in which delegate method they name.
 */
#include "msgservice/KLTSender.h"

#include "platform/dispatch/Dispatch.h"

namespace {

using Step = void (KLTSenderProtocol::*)(const KLTMessageEntityPtr&);

// The block keeps the message alive until it runs, but not the delegate.
void forward(const std::weak_ptr<KLTSenderProtocol>& delegate, Step step, const KLTMessageEntityPtr& message) {
  dispatch::mainQueue()->async([delegate, step, message] {
    if (auto d = delegate.lock()) ((*d).*step)(message);
  });
}

}  // namespace

void KLTSender::willSendMessage(const KLTMessageEntityPtr& message) const {
  forward(delegate_, &KLTSenderProtocol::willSendMessage, message);
}

void KLTSender::didSendMessage(const KLTMessageEntityPtr& message) const {
  forward(delegate_, &KLTSenderProtocol::didSendMessage, message);
}

void KLTSender::failSendMessage(const KLTMessageEntityPtr& message) const {
  forward(delegate_, &KLTSenderProtocol::failSendMessage, message);
}
