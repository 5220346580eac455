#pragma once
// The stage of the home screens: the account screens' stage (the app through its own start-up, the fixture server,
// the virtual clock, a phone-sized window) whose root is the side container around the real home navigation
// controller ("Home"/"KLTHomeNavController"), as the root container builds it. Helpers answer the home's server
// operations, sign in as a teacher or a parent, change the stored role and reach the home's parts.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "home/KLTHomeControllerV3.h"
#include "home/KLTMainController.h"
#include "ui/KPSideViewController.h"
#include "classes/KLTClassToolView.h"
#include "home/KLTHomeSideViewModel.h"
#include "home/KLTHomeToolViewModel.h"
#include "home/KLTMainLeftControllerV3.h"
#include "home/KLTParentHome.h"
#include "home/KLTTeacherHome.h"
#include "platform/views/Storyboard.h"
#include "store/KLTClass.h"
#include "store/KLTUserEntity.h"
#include "tests/account/AccountFixture.h"

namespace hometest {

using foundation::Json;

class HomeTest : public accounttest::AccountTest {
 protected:
  // The root container wraps the home navigation controller in the side container.
  std::shared_ptr<views::ViewController> windowRoot() override {
    side = std::make_shared<KPSideViewController>(nav);
    return side;
  }
  void TearDown() override {
    side.reset();
    AccountTest::TearDown();
  }

  std::shared_ptr<views::NavigationController> firstStack() override {
    return views::Storyboard::named("Home").instantiate<views::NavigationController>("KLTHomeNavController");
  }

  std::shared_ptr<KLTMainController> mainController() const {
    return std::dynamic_pointer_cast<KLTMainController>(nav->viewControllers().front());
  }
  std::shared_ptr<KLTHomeControllerV3> content() const {
    return std::dynamic_pointer_cast<KLTHomeControllerV3>(mainController()->viewControllers().front());
  }
  std::shared_ptr<KLTClassToolView> dropDown() const { return mainController()->toolViewModel()->toolView(); }
  std::shared_ptr<KLTHomeSideViewModel> sideBar() const { return mainController()->sideViewModel(); }
  std::shared_ptr<KLTMainLeftControllerV3> menu() const { return sideBar()->leftController(); }

  // A failure (any status but 200) answers the server's error body, with no text of its own.
  static Json orError(const Json& body, int status) { return status == 200 ? body : Json{{"error", ""}}; }
  void answerClasses(const Json& classes, int status = 200) {
    answer("getCurrentUserClassList", orError(Json{{"clazzs", classes}}, status), status, "KLTClassService");
  }
  // `offContract`: the list leaves the server contract on purpose, to see the home survive it.
  void answerChildren(const Json& children, int status = 200, bool offContract = false) {
    auto reply = fixture::Reply::json(orError(Json{{"students", children}}, status), status);
    if (offContract) reply.breaksContract();
    server.route("*", pathOf("getStudentNum", "KLTStudentService"), reply);
  }
  void answerActivities(const Json& reply, int status = 200) {
    answer("get_activities", orError(reply, status), status, "KLTActivityService");
  }
  // An activity as the server lists it.
  static Json activity(const std::string& url, const std::string& title = "活动") {
    return {{"oid", "act-" + title}, {"title", title}, {"content", ""}, {"url", url}, {"img", ""}};
  }
  std::size_t classListRequests() const { return requestsTo("getCurrentUserClassList", "KLTClassService"); }

  // Signs in with the classes (teacher) or children (parent) the server lists, and waits for the home to show them.
  void signInTeacher(const Json& classes, const Json& name = "王老师") {
    answerClasses(classes);
    signIn(name, 75);
    settleRequests();
  }
  void signInParent(const Json& children, const Json& name = "张妈妈", bool offContract = false) {
    answerChildren(children, 200, offContract);
    signIn(name, 25);
    settleRequests();
  }

  // Changes the stored user's role (or name) as a role switch does; the change signals follow.
  void setStoredRole(const std::optional<std::int64_t>& role) {
    auto user = me->userInfo();
    ASSERT_TRUE(user);
    user->updateSync([&] { user->setUser_type(userTypeFromStored(role)); });
    driver->settle();
  }
  void setStoredName(const std::optional<std::string>& name) {
    auto user = me->userInfo();
    ASSERT_TRUE(user);
    user->updateSync([&] { user->setName(name); });
    driver->settle();
  }

  // A class and a child as the service writes them (every field of the record, these set).
  static Json clazz(const std::string& oid, const std::string& name, std::int64_t createTime = 1420070400000) {
    return fixture::Reply::record("class", {{"oid", oid},
                                            {"clazz_name", name},
                                            {"created_at", createTime},
                                            {"create_time", createTime},
                                            {"join_status", 4}});
  }
  static Json child(const std::string& oid, const Json& name, const Json& classes) {
    return fixture::Reply::record("student", {{"oid", oid}, {"name", name}, {"clazzs", classes}});
  }

  // The visible texts of the home's list, top to bottom.
  std::vector<std::string> texts() const { return driver->visibleTexts(); }
  bool contains(const std::string& text) const { return showsText(text); }

  void shot(const std::string& name) const {
    const auto dir = std::filesystem::current_path() / "home-screenshots";
    std::filesystem::create_directories(dir);
    driver->saveScreenshot((dir / (name + ".png")).string());
  }

  std::shared_ptr<KPSideViewController> side;
};

}  // namespace hometest
