// The notice list's operation over HTTP: a teacher of the class accepts a parent's join request for a child (the
// child joins the class, the teachers' notices about the request are handled), a settled request answers 612, a
// refusal joins nothing, and someone who is not a teacher of the class may not answer.
#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace commentsoperationstest {

const std::string kRequest = "6200000000000000000000c1";  // 李建军's request for 李欣怡 to join kClassA
const std::string kApplicant = "13900000002";   // 李建军, kParent2
const std::string kApplicantChild = "5d0000000000000000000002";  // 李欣怡, in kClassB only

class CommentsOperationsTest : public SandboxFixture {
 protected:
  // The session's unhandled notices about the seeded request.
  std::vector<std::string> pendingRequests(const std::string& session) {
    std::vector<std::string> out;
    const auto notices = api("GET", "get_system_notices", {}, session);
    for (const auto& n : notices.body["system_notices"])
      if (n.value("n_type", 0) == 2010 && n.value("is_deal", 0) == 0 && n.contains("n_data") &&
          n["n_data"].value("apply_id", "") == kRequest)
        out.push_back(n.value("oid", ""));
    return out;
  }
};

TEST_F(CommentsOperationsTest, ATeacherAcceptsAJoinRequestOnce) {
  const std::string teacher = sessionOf(kTeacher);
  ASSERT_EQ(pendingRequests(teacher).size(), 1u) << api("GET", "get_system_notices", {}, teacher).raw;
  // Not a teacher of the class: refused.
  auto stranger = api("PUT", "acceptOrRefuseJoinClass", {{"clazz_id", kClassA}, {"oid", kRequest}, {"is_ok", "1"}},
                      sessionOf(kApplicant));
  EXPECT_EQ(stranger.status, 403) << stranger.raw;

  auto accepted = api("PUT", "acceptOrRefuseJoinClass", {{"clazz_id", kClassA}, {"oid", kRequest}, {"is_ok", "1"}},
                      teacher);
  ASSERT_EQ(accepted.status, 200) << accepted.raw;
  EXPECT_TRUE(pendingRequests(teacher).empty());
  auto status = api("GET", "get_class_student_status", {{"oid", kClassA}, {"student_ids", kApplicantChild}},
                    sessionOf(kApplicant));
  ASSERT_EQ(status.status, 200) << status.raw;
  ASSERT_EQ(status.body["students"].size(), 1u);
  EXPECT_EQ(status.body["students"][0].value("student_status", 0), 4);  // in the class

  auto again = api("PUT", "acceptOrRefuseJoinClass", {{"clazz_id", kClassA}, {"oid", kRequest}, {"is_ok", "0"}},
                   teacher);
  EXPECT_EQ(again.status, 612) << again.raw;
  EXPECT_EQ(again.body.value("error", ""), "该申请已经处理过了");
}

TEST_F(CommentsOperationsTest, ARefusalJoinsNothing) {
  const std::string teacher = sessionOf(kTeacher);
  auto refused = api("PUT", "acceptOrRefuseJoinClass", {{"clazz_id", kClassA}, {"oid", kRequest}, {"is_ok", "0"}},
                     teacher);
  ASSERT_EQ(refused.status, 200) << refused.raw;
  EXPECT_TRUE(pendingRequests(teacher).empty());
  auto status = api("GET", "get_class_student_status", {{"oid", kClassA}, {"student_ids", kApplicantChild}},
                    sessionOf(kApplicant));
  ASSERT_EQ(status.body["students"].size(), 1u);
  EXPECT_EQ(status.body["students"][0].value("student_status", 0), 2);  // may ask again
  EXPECT_EQ(api("PUT", "acceptOrRefuseJoinClass", {{"clazz_id", "nothing"}, {"oid", kRequest}, {"is_ok", "1"}},
                teacher).status,
            404);
}

}  // namespace commentsoperationstest
}  // namespace sandboxtest
