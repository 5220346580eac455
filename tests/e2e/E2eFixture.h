#pragma once
// The fixture of the end-to-end tests: a fixture server scripted with the replies a working server gives, the real
// executable pointed at it (AppProcess), the store file read with SQLite directly, message-service frames read and
// written with the test-side codec, and the steps a person takes (through the launch flow, to the phone screen,
// a code sign-in).
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/AppProcess.h"
#include "tests/msgservice/WireCodec.h"
#include "tests/support/FixtureServer.h"

namespace e2e {

inline constexpr char kPhone[] = "13812345678";
inline constexpr char kTeacher[] = "5f1e2d3c4b5a69788796a5b4";  // a user id is 24 hexadecimal digits
inline constexpr char kSession[] = "S1e2e";

// The server path ("/api/...") of a resource key of a service, from the bundle's network configuration.
std::string apiPath(const std::string& service, const std::string& key);

// Rows of a query on a SQLite file opened read-only; each row maps column names to values (nothing for NULL).
using Row = std::map<std::string, std::optional<std::string>>;
std::vector<Row> queryStore(const std::string& path, const std::string& sql);

class E2eTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the app against the fixture server (virtual time unless asked otherwise).
  bool startApp(bool virtualTime = true, std::vector<std::string> extraArgs = {});

  // ---- the server
  void answer(const std::string& method, const std::string& service, const std::string& key, fixture::Reply reply);
  std::vector<fixture::RecordedRequest> requestsTo(const std::string& service, const std::string& key) const;
  // A code sign-in reply for kPhone as the user kTeacher with the session kSession.
  static Json userReply(std::int64_t userType, std::int64_t userStatus = 1);
  // The post-sign-in configuration naming the fixture server as the message service.
  Json msConfiguration() const;

  // ---- the store file
  // The stored user record of a phone number, once the app has saved it.
  std::optional<Row> storedUser(const std::string& phone);

  // ---- what a person does
  // Starts the app (a fresh install when the data directory is new) and goes through the launch flow to the sign-in
  // start screen.
  void startAtSignIn();
  // Waits through the splash, swipes to the guide's second page and taps its finish button; the sign-in start
  // screen (or home) shows afterwards.
  void passLaunchFlow(bool guideDue = true);
  // From the start screen to the phone screen.
  void openPhoneScreen();
  // Types the number on the phone screen, asks for a code and waits for the code screen.
  void requestCode(const std::string& phone = kPhone);
  // Types the four digits one at a time (the fourth sends the sign-in).
  void typeCode(const std::string& digits = "1234");
  // From the start of the app through a whole code sign-in of a person with the server's `reply`, up to the
  // moment the reply was asked for.
  void signInByCode(const Json& reply);

  // ---- what a person sees
  bool atHome();
  bool atStartScreen();

  // ---- message service
  // Frames the server received on a WebSocket connection, deciphered and decoded.
  std::vector<wire::Package> framesOf(std::size_t connection);
  void pushFrame(std::size_t connection, const wire::Header& header, const std::string& body = {});
  // Sends an acknowledgement request with a unique body and waits for its answer: every frame the app wrote before
  // it has arrived by then. Returns the number of frames before that answer.
  std::size_t frameBarrier(std::size_t connection);

  fixture::FixtureServer server;
  AppProcess app;

 private:
  int barriers_ = 0;
};

}  // namespace e2e
