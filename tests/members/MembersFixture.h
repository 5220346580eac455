#pragma once
// The stage of the contact screens: the account screens' stage (the app through its own start-up against the
// fixture server, a navigation stack, the prompt service and the virtual clock) with a signed-in user "u1" of the
// chosen role and a class "c1" created by "u1". The editor tip flag and the URL opener start fresh in every test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frame/AppData.h"
#include "platform/device/URLOpener.h"
#include "store/KLTClass.h"
#include "tests/account/AccountFixture.h"

namespace memberstest {

using foundation::Json;

// Phone-book entries and replies in the shapes the server sends: what a test leaves out takes the server's value
// for a member who has signed up.
inline Json bookTeacher(const std::string& id, const std::string& name, const std::string& phone = "13700000002") {
  return {{"oid", id}, {"name", name}, {"phone", phone}, {"user_status", 40}};
}
inline Json bookParent(const std::string& userId, const std::string& relation, const std::string& phone,
                       const std::string& name = "") {
  return {{"user_id", userId},       {"name", name},         {"phone", phone},
          {"identity_name", relation}, {"user_status", 40}, {"student_id", ""},
          {"student_primitive_name", ""}};
}
// A pupil with its parents, each of which names the pupil.
inline Json bookStudent(const std::string& id, const std::string& name, const std::string& primitive,
                        Json parents = Json::array()) {
  for (auto& parent : parents) {
    parent["student_id"] = id;
    parent["student_primitive_name"] = primitive;
  }
  return {{"student_id", id}, {"student_name", name}, {"student_primitive_name", primitive}, {"parents", parents}};
}
// The class's whole book (the member list's reply) of the class "c1".
inline Json wholeBook(const Json& teachers, const Json& students, const std::string& creator = "u1") {
  return {{"oid", "c1"},          {"clazz_name", "三年级二班"}, {"clazz_number", 300201},  {"school_id", "sc1"},
          {"school_name", "青石路实验小学"}, {"clazz_user_count", 0}, {"create_time", 0},     {"is_create", creator == "u1"},
          {"user", {{"oid", creator}}}, {"helpers", Json::array()}, {"teachers", teachers}, {"students", students}};
}
// The book of named members (the contact screens' reply).
inline Json someMembers(const Json& teachers, const Json& students, const Json& parents) {
  return {{"teachers", teachers}, {"students", students}, {"parents", parents}};
}

class MembersTest : public accounttest::AccountTest {
 protected:
  void SetUp() override {
    device::URLOpener::shared().reset();
    device::URLOpener::shared().setDesktopHandoff(false);
    accounttest::AccountTest::SetUp();
    KLTAppData::appData().setIsShownTipsMemberDetailEditor(false);
  }

  void TearDown() override {
    accounttest::AccountTest::TearDown();
    KLTAppData::appData().setIsShownTipsMemberDetailEditor(false);
    device::URLOpener::shared().reset();
  }

  // Signs in as "u1" with this role unless the last sign-in of the test had it already; the server's record
  // starts empty afterwards.
  void signInAs(std::int64_t userType) {
    if (signedAs_ == userType) return;
    signIn("王芳", userType);
    signedAs_ = userType;
    server.clearRequests();
  }

  // The class "c1", created by `creator`.
  static KLTClassEntityPtr classOf(const std::string& creator = "u1") {
    return KLTClassEntity::entityWithDictionary(
        Json{{"oid", "c1"}, {"clazz_name", "三年级二班"}, {"user", {{"oid", creator}}}});
  }

  void answerBook(const std::string& key, const Json& reply, int status = 200) {
    answer(key, reply, status, "KLTPhoneBookService");
  }
  std::string bookPath(const std::string& key) const { return pathOf(key, "KLTPhoneBookService"); }

  void push(const std::shared_ptr<views::ViewController>& controller) {
    nav->pushViewController(controller, true);
    driver->advance(1);
  }
  // Pushes a screen that loads as it opens and waits for its replies before the clock moves: a toast that a reply
  // shows stays up for a second, as long as the push takes, so it is to be looked for before the push runs its course.
  void pushAwaitingReplies(const std::shared_ptr<views::ViewController>& controller) {
    nav->pushViewController(controller, true);
    waitUntil([] { return net::requestsInFlight() == 0; });
  }

  // Runs the main loop and moves the virtual clock in steps of 0.1 s until `done` holds (at most 5 s of each).
  bool waitAdvancing(const std::function<bool()>& done) {
    for (int i = 0; i < 50 && !done(); ++i) {
      dispatch::runMainUntil(done, std::chrono::milliseconds(100));
      driver->advance(0.1);
    }
    return done();
  }

 private:
  std::int64_t signedAs_ = -1;
};

}  // namespace memberstest
