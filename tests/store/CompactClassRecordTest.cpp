// Class records kept compact: a record answers every read and takes every write as the record made from its
// dictionary does, whether the dictionary came as an entry's text or parsed; the lists the homes install hold their
// records compact; the dictionary stays the one that came.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JsonUtil.h"
#include "store/KLTClass.h"

namespace compactclassrecordtest {

using foundation::Json;

// A class of a member's list as the server writes it: counts, creator, two teachers and a parent per child (the
// second parent has two children there).
Json memberClass(const std::string& oid) {
  auto parent = [](const char* oid, const char* name, const char* student) {
    return Json{{"oid", oid},          {"name", name},      {"phone", "13900000001"},   {"user_type", 25},
                {"student_id", student}, {"student_name", "小明"}, {"identity_name", "妈妈"}};
  };
  return Json{{"oid", oid},
              {"school_id", "s1"},
              {"school_name", "青石路实验小学"},
              {"clazz_name", "三年级二班"},
              {"create_name", "林晓雯"},
              {"clazz_number", 100042},
              {"clazz_user_count", 4},
              {"people_number", 4},
              {"clazz_student_count", 3},
              {"student_count", 3},
              {"parent_count", 2},
              {"teacher_count", 2},
              {"join_status", 4},
              {"is_create", true},
              {"created_at", 1'700'000'000'123},
              {"create_time", 1'700'000'000'123},
              {"user", {{"oid", "t1"}, {"name", "林晓雯"}}},
              {"teachers",
               Json::array({Json{{"oid", "t1"}, {"name", "林晓雯"}, {"phone", "13800000001"}, {"user_type", 75},
                                 {"subject", "语文"}},
                            Json{{"oid", "t2"}, {"name", "周建国"}, {"phone", "13800000002"}, {"user_type", 75},
                                 {"subject", "数学"}}})},
              {"parents", Json::array({parent("p1", "王丽华", "k1"), parent("p2", "李建军", "k2"),
                                       parent("p2", "李建军", "k3")})}};
}

// The record's dictionary as the class list brings it: as its entry's text.
Json asEntryText(const Json& record) {
  auto reply = foundation::json::parseDeferringList(Json{{"clazzs", Json::array({record})}}.dump(), "clazzs");
  return reply ? std::move(reply->at("clazzs")[0]) : Json();
}

const std::vector<std::string> kKeys{"oid",          "school_id",        "school_name", "clazz_name",
                                     "create_name",  "clazz_number",     "clazz_user_count",
                                     "clazz_student_count", "parent_count", "join_status", "is_create",
                                     "create_time",  "created_at",       "user",        "teachers",
                                     "parents",      "people_number",    "jsonData"};

// Every read and write of a compact record against the same on a record made from the dictionary and never made
// compact; the compact one is compacted before the step (and again after it, which changes nothing it answers).
TEST(CompactClassRecordTest, ReadsAndWritesAnswerAsTheRecordMadeFromItsDictionary) {
  const Json dictionary = memberClass("c1");
  Json reload = memberClass("c1");
  reload["clazz_name"] = "三年级(2)班";
  reload["teachers"] = Json::array({reload["teachers"][1]});
  struct Step {
    const char* name;
    std::function<void(KLTClassEntity&)> act;
  };
  const std::vector<Step> steps{
      {"read only", [](KLTClassEntity&) {}},
      {"a parent removed", [](KLTClassEntity& e) { e.removeMember(Json{{"oid", "p2"}}); }},
      {"a teacher removed", [](KLTClassEntity& e) { e.removeMember(Json{{"oid", "t1"}}); }},
      {"a teacher appended", [](KLTClassEntity& e) { e.setValueForKey("teachers", Json::array({{{"oid", "t9"}}})); }},
      {"renamed", [](KLTClassEntity& e) { e.setValueForKey("clazz_name", Json("四年级一班")); }},
      {"reloaded", [&reload](KLTClassEntity& e) { e.setValuesForKeysWithDictionary(reload); }},
  };
  struct Source {
    const char* name;
    std::function<Json()> make;
  };
  const std::vector<Source> sources{{"entry text", [&] { return asEntryText(dictionary); }},
                                    {"parsed", [&] { return dictionary; }}};
  for (const auto& source : sources) {
    for (const auto& step : steps) {
      SCOPED_TRACE(std::string(source.name) + ", " + step.name);
      auto full = KLTClassEntity::entityWithDictionary(dictionary);
      auto compact = KLTClassEntity::entityWithDictionary(source.make());
      compact->compact();
      EXPECT_TRUE(compact->isCompact());
      // What a screen following the record hears of the step.
      std::vector<std::string> announced[2];
      std::vector<rx::ScopedDisposable> recorders;
      for (int side = 0; side < 2; ++side) {
        const auto& entity = side == 0 ? full : compact;
        auto& into = announced[side];
        for (const char* key : {"teachers", "parents", "clazz_name"}) {
          recorders.emplace_back(entity->signalForKey(key).subscribe([&into, key](const std::optional<Json>& value) {
            into.push_back(key + (value ? value->dump() : std::string("-")));
          }));
        }
        step.act(*entity);
      }
      compact->compact();
      dispatch::drain();
      EXPECT_EQ(announced[0], announced[1]);
      for (const auto& key : kKeys) EXPECT_EQ(compact->valueForKey(key), full->valueForKey(key)) << key;
      EXPECT_EQ(compact->jsonData(), dictionary) << "the dictionary as it came";
      for (const char* student : {"k1", "k3", "k9", ""})
        EXPECT_EQ(compact->hasStudent(student), full->hasStudent(student)) << student;
    }
  }
}

// Only a record whose dictionary is large to keep is made compact: one without member lists stays as it is, and so
// does one of another shape; either answers as before.
TEST(CompactClassRecordTest, ASmallDictionaryIsKeptAsItIs) {
  for (const Json& dictionary : {Json{{"oid", "c2"}, {"clazz_name", "一班"}, {"join_status", 2}}, Json(nullptr)}) {
    SCOPED_TRACE(dictionary.dump());
    auto entity = KLTClassEntity::entityWithDictionary(dictionary);
    entity->compact();
    EXPECT_FALSE(entity->isCompact());
    EXPECT_EQ(entity->jsonData(), dictionary);
    EXPECT_EQ(entity->teachers(), Json::array());
    EXPECT_EQ(entity->clazz_name(), dictionary.is_object() ? std::optional<std::string>("一班") : std::nullopt);
  }
}

// The lists the homes install (a teacher's classes, each child's classes of a parent) hold compact records once the
// background pass after the installation is over; what the rows and a parent's screens read stays right.
TEST(CompactClassRecordTest, InstalledListsHoldTheirRecordsCompact) {
  auto teacher = std::make_shared<KLTClass>();
  const std::string text = Json{{"clazzs", Json::array({memberClass("c1"), memberClass("c2")})}}.dump();
  teacher->refreshTeacherClassesInBackground(std::move(*foundation::json::parseDeferringList(text, "clazzs")));
  auto parent = std::make_shared<KLTClass>();
  parent->refreshParentClassesInBackground(
      Json{{"students", Json::array({Json{{"oid", "k3"}, {"name", "小明"},
                                          {"clazzs", Json::array({memberClass("c1")})}}})}});
  dispatch::drain();
  ASSERT_TRUE(teacher->teacherClasses());
  ASSERT_EQ(teacher->teacherClasses()->size(), 2u);
  for (const auto& clazz : *teacher->teacherClasses()) {
    EXPECT_TRUE(clazz->isCompact());
    EXPECT_EQ(clazz->clazz_name(), "三年级二班");
    EXPECT_EQ(clazz->create_time(), 1'700'000'000'123);
    EXPECT_EQ(clazz->parents().size(), 3u);
  }
  EXPECT_EQ((*teacher->teacherClasses())[1]->jsonData(), memberClass("c2"));
  ASSERT_TRUE(parent->parentClasses());
  const auto child = parent->parentClasses()->front();
  ASSERT_EQ(child->clazzs().size(), 1u);
  const auto clazz = child->clazzs().front();
  EXPECT_TRUE(clazz->isCompact());
  EXPECT_TRUE(clazz->hasStudent(child->oid()));
  EXPECT_FALSE(clazz->hasStudent("k4"));
  EXPECT_EQ(clazz->studentEntity(), child);
  EXPECT_EQ(clazz->teachers().at(1).value("name", ""), "周建国");
}

}  // namespace compactclassrecordtest
