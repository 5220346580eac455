// The in-memory class lists and the JSON models.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JsonUtil.h"
#include "store/KLTBaseInfo.h"
#include "store/KLTBookModel.h"
#include "store/KLTClass.h"
#include "store/KLTClassListModel.h"
#include "store/KLTSignedInUser.h"
#include "store/KLTUpdateModel.h"

namespace classlistsandmodelstest {

using foundation::Json;

// Holds the lists under test and a signed-in user whose role a test can switch midway: the
// provider reads userType_ each time it is asked, so assigning the field is enough.
class ClassListsTest : public testing::Test {
 protected:
  void SetUp() override {
    KLTSignedInUser::setProvider([this]() -> std::optional<KLTSignedInUserInfo> {
      return KLTSignedInUserInfo{"u1", "Li", static_cast<KLTUserType>(userType_)};
    });
  }
  void TearDown() override {
    // The provider captures this fixture, so it is cleared before the fixture is destroyed. The
    // drain then runs queued announcements while classes_ still exists.
    KLTSignedInUser::setProvider({});
    dispatch::drain();
  }
  // The tests use 75 for a teacher, 25 for a parent and 0 for a user without a role.
  std::int64_t userType_ = 75;
  KLTClass classes_;
};

Json clazz(const std::string& oid) { return Json{{"oid", oid}, {"clazz_name", "Class " + oid}}; }

TEST_F(ClassListsTest, TeacherListsAndTheirSignals) {
  // An unset list and an empty one are different states: this one is unset, while the refresh with
  // an empty array below sets a list of size 0.
  EXPECT_FALSE(classes_.teacherClasses()) << "nothing before the first refresh";
  std::vector<std::size_t> sizes;
  bool onMain = true;
  auto subscription = classes_.didChangeTeacherClasses().subscribe([&](const KLTClass::ClassList& list) {
    onMain = onMain && dispatch::isMainThread();
    // An unset list is recorded as 99, so that it cannot be mistaken for an empty one.
    sizes.push_back(list ? list->size() : 99);
  });

  // The refresh runs on another thread to show that the announcement still arrives on the main
  // one. After the join the new list can be read at once, without waiting for a drain.
  std::thread([&] { classes_.refreshTeacherClasses(Json{{"clazzs", Json::array()}}); }).join();
  ASSERT_TRUE(classes_.teacherClasses());
  EXPECT_TRUE(classes_.teacherClasses()->empty());
  // The ids are unset for an empty list too, so callers see no difference between having no
  // classes and having no list.
  EXPECT_FALSE(classes_.allTeacherClassIds());

  classes_.refreshTeacherClasses(Json{{"clazzs", Json::array({clazz("c1"), clazz("c2")})}});
  // Holds on to the list from before the change. It must still have 2 entries after the third
  // class is added, so a change has to install a new list and leave the old one alone.
  auto before = classes_.teacherClasses();
  classes_.addClass(clazz("c3"), nullptr);
  EXPECT_EQ(before->size(), 2u) << "a reader's list never changes under it";
  EXPECT_EQ(*classes_.allTeacherClassIds(), (std::vector<std::string>{"c1", "c2", "c3"}));

  userType_ = 0;
  classes_.removeClassById("c1");
  EXPECT_EQ(classes_.teacherClasses()->size(), 3u) << "no role: nothing changes";
  userType_ = 75;
  classes_.removeClassById("c1");
  // With c1 gone the front is c2, so c3 is what remains.
  classes_.removeClass(classes_.teacherClasses()->front());
  EXPECT_EQ(*classes_.allTeacherClassIds(), (std::vector<std::string>{"c3"}));

  classes_.refreshTeacherClasses(std::nullopt);  // sign-out
  EXPECT_FALSE(classes_.allTeacherClassIds());
  dispatch::drain();
  // In order: 0 for the empty refresh, 2 for c1 and c2, 3 with c3, 2 and 1 for the two removals, 0
  // for the sign-out. The attempt without a role adds no entry, and the last 0 instead of 99 shows
  // that a sign-out leaves an empty list, not an unset one. Each announcement carries the list as
  // its own change left it.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 2, 3, 2, 1, 0}));
  EXPECT_TRUE(onMain);
}

TEST_F(ClassListsTest, ParentListsShareClassIdsOnceAndAnnounceClassChanges) {
  userType_ = 25;
  Json shared = clazz("c1");
  classes_.refreshParentClasses(Json{
      {"students",
       Json::array(
           {Json{
                {"oid", "s1"}, {"name", "A"}, {"identity_name", "Mum"}, {"clazzs", Json::array({shared, clazz("c2")})}},
            Json{{"oid", "s2"}, {"clazzs", Json::array({shared})}}})}});
  // Sorted first, so the test does not depend on the order of the ids. Both children are in c1,
  // which appears once.
  auto ids = *classes_.allParentClassIds();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c2"}));

  auto children = classes_.parentClasses();
  auto first = (*children)[0];
  EXPECT_EQ(first->identity_name(), "Mum");
  EXPECT_EQ(first->clazzs()[0]->studentEntity(), first);
  EXPECT_TRUE(first->hasJoinClass("c2"));

  int changes = 0;
  auto subscription = classes_.didChangeParentClasses().subscribe([&](const auto&) { ++changes; });
  // With a child given, the class joins that child's classes. The teacher test passes nullptr, and
  // the class joins the teacher's list.
  classes_.addClass(clazz("c3"), first);
  dispatch::drain();
  EXPECT_EQ(changes, 1);
  // The child was fetched before the change and still shows the new class: a child is a shared
  // object changed in place, unlike the teacher's list, which is replaced.
  EXPECT_EQ(first->clazzs().size(), 3u);

  // Both children are in c1. The removal stops at the first match, so the second child keeps the
  // class.
  classes_.removeClassById("c1");  // the first child's, only once
  EXPECT_FALSE(first->hasJoinClass("c1"));
  EXPECT_TRUE((*classes_.parentClasses())[1]->hasJoinClass("c1"));

  classes_.addStudent(Json{{"oid", "s3"}});
  // A student without any data is not added, so the count goes from 2 to 3 and not to 4.
  classes_.addStudent(Json::object());
  EXPECT_EQ(classes_.parentClasses()->size(), 3u);
  classes_.removeStudent(first);
  EXPECT_EQ(classes_.parentClasses()->size(), 2u);
  classes_.refreshParentClasses(std::nullopt);
  EXPECT_FALSE(classes_.allParentClassIds());
}

TEST(ClassEntityTest, MembersTimesAndStudents) {
  const Json teacher{{"oid", "t1"}, {"name", "T"}};
  const Json parent{{"oid", "p1"}, {"student_id", "s1"}};
  const Json dictionary{{"oid", "c1"},       {"teachers", Json::array({teacher})}, {"parents", Json::array({parent})},
                        {"is_create", true}, {"created_at", "1700000000123"},      {"unknown", 1}};
  auto entity = KLTClassEntity::entityWithDictionary(dictionary);
  // The entity marks its members with their role, 75 for teachers and 25 for parents, on its own
  // copies.
  EXPECT_EQ(entity->teachers(), Json::array({{{"oid", "t1"}, {"name", "T"}, {"user_type", 75}}}));
  EXPECT_EQ(entity->parents(), Json::array({{{"oid", "p1"}, {"student_id", "s1"}, {"user_type", 25}}}));
  EXPECT_EQ(dictionary["teachers"][0], teacher) << "the server's dictionaries stay unchanged";
  EXPECT_TRUE(entity->hasStudent("s1"));
  EXPECT_FALSE(entity->hasStudent(""));
  // The time arrives as a string of digits and is read as a number. The dictionary has no
  // create_time, so created_at supplies both values.
  EXPECT_EQ(entity->create_time(), 1'700'000'000'123);
  EXPECT_EQ(entity->created_at(), 1'700'000'000'123);
  EXPECT_TRUE(entity->is_create());
  // A key that is not a property has no value here, but it stays in jsonData, which returns the
  // dictionary as it was given, without the added user_type.
  EXPECT_FALSE(entity->valueForKey("unknown"));
  EXPECT_EQ(entity->jsonData(), dictionary);

  // The oid alone is enough to find the member. The call does not say which list it is in, and the
  // teachers are left as they were.
  entity->removeMember(Json{{"oid", "p1"}});
  EXPECT_TRUE(entity->parents().empty());
  EXPECT_EQ(entity->teachers().size(), 1u);

  // A floating-point time gives the same integer as the string. Values of this size are below
  // 2^53, so a double holds them exactly.
  auto numeric = KLTClassEntity::entityWithDictionary(Json{{"created_at", 1700000000123.0}});
  EXPECT_EQ(numeric->created_at(), 1'700'000'000'123);
}

// An entity reads its plain properties from its dictionary until a write or a made property (times, members)
// makes its values: each key reads the same before and after, and a write after a read keeps the other values.
TEST(ClassEntityTest, ValuesReadTheSameBeforeAndAfterTheEntityMakesThem) {
  // Mixes the awkward cases: a null, a number kept as a string, a false, a nested object, an
  // unknown key, and a create_time of 5 that disagrees with created_at.
  const Json dictionary{{"oid", "c1"},           {"clazz_name", "一班"},   {"school_name", nullptr},
                        {"clazz_number", "07"},  {"join_status", 4},       {"is_create", false},
                        {"user", {{"oid", "u"}}}, {"created_at", "1700000000123"}, {"create_time", 5},
                        {"unknown", 1},          {"teachers", Json::array({Json{{"oid", "t1"}}})}};
  // The order matters for the first pass: the plain keys come before created_at, so they are read
  // from the untouched dictionary. From created_at on, the entity has made its values. The keys
  // absent from the dictionary, such as school_id, must agree as well.
  const std::vector<std::string> keys{"oid",         "clazz_name", "school_name", "clazz_number", "join_status",
                                      "is_create",   "user",       "created_at",  "create_time",  "unknown",
                                      "teachers",    "parents",    "school_id",   "jsonData"};
  auto lazy = KLTClassEntity::entityWithDictionary(dictionary);
  std::vector<std::optional<Json>> before;
  for (const auto& key : keys) before.push_back(lazy->valueForKey(key));
  auto made = KLTClassEntity::entityWithDictionary(dictionary);
  made->setValueForKey("unknown", Json(2));  // ignored, but the values are made
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    EXPECT_EQ(before[i], made->valueForKey(keys[i]));
    // The second read of the same entity comes after the times and members were asked for, so it
    // covers the change from one way of reading to the other.
    EXPECT_EQ(before[i], lazy->valueForKey(keys[i]));
  }
  EXPECT_EQ(lazy->oid(), "c1");
  EXPECT_FALSE(lazy->valueForKey("school_name")) << "a null is no value";
  EXPECT_EQ(made->create_time(), 1'700'000'000'123) << "created_at sets both times, whatever create_time said";

  // Here the first thing done to the entity is a write, without any read before it. The other
  // values must still come through from the dictionary.
  auto written = KLTClassEntity::entityWithDictionary(dictionary);
  written->setValueForKey("clazz_name", Json("二班"));
  EXPECT_EQ(written->clazz_name(), "二班");
  EXPECT_EQ(written->oid(), "c1");
  EXPECT_EQ(written->created_at(), 1'700'000'000'123);
  EXPECT_EQ(written->jsonData(), dictionary) << "the dictionary as it came";
}

// What a screen observing one key of a record sees: the new values, on the main thread, none at subscription.
struct KeyRecorder {
  template <class Entity>
  KeyRecorder(const Entity& entity, const std::string& key) {
    // The callback captures this, so a recorder must not be copied or moved while it is
    // subscribed.
    subscription = entity.signalForKey(key).subscribe([this](const std::optional<Json>& value) {
      onMain = onMain && dispatch::isMainThread();
      // A cleared key gets a marker of its own, so that a clearing takes its place in the sequence
      // instead of being lost.
      values.push_back(value ? *value : Json("<cleared>"));
    });
  }
  std::vector<Json> values;
  bool onMain = true;
  // Declared last and therefore destroyed first, while the values the callback writes to still
  // exist.
  rx::Disposable subscription;
};

TEST(ClassEntityTest, EachWrittenKeyIsAnnouncedWithItsNewValue) {
  auto entity = KLTClassEntity::entityWithDictionary(
      Json{{"clazz_name", "一班"}, {"teachers", Json::array({Json{{"oid", "t1"}}})}});
  KeyRecorder name(*entity, "clazz_name"), count(*entity, "clazz_user_count"), status(*entity, "join_status"),
      created(*entity, "create_time"), teachers(*entity, "teachers"), school(*entity, "school_name");
  // Draining before the first write shows that subscribing queues nothing, rather than that
  // nothing has been delivered yet.
  dispatch::drain();
  EXPECT_TRUE(name.values.empty()) << "nothing at subscription";

  std::thread([&] {
    entity->setValueForKey("clazz_name", Json("二班"));
    entity->setValueForKey("clazz_user_count", Json(12));
    entity->setJoin_status(Json(4));
    entity->setJoin_status(Json(4));
    entity->setValueForKey("unknown", Json(1));
  }).join();
  // The new dictionary names created_at and school_name, but its effects reach further:
  // create_time is announced with the time from created_at, and teachers with an empty list
  // because the dictionary has none. The null school_name is announced as cleared.
  entity->setValuesForKeysWithDictionary(Json{{"created_at", 1700000000123}, {"school_name", nullptr}});
  dispatch::drain();

  // The class name is missing from the second dictionary and gets no announcement for it, so the
  // earlier write is the one value here.
  EXPECT_EQ(name.values, std::vector<Json>{Json("二班")});
  EXPECT_EQ(count.values, std::vector<Json>{Json(12)});
  EXPECT_EQ(status.values, (std::vector<Json>{Json(4), Json(4)})) << "every write, equal or not";
  EXPECT_EQ(created.values, std::vector<Json>{Json(1700000000123)});
  EXPECT_EQ(teachers.values, std::vector<Json>{Json::array()}) << "the member list emptied by a new dictionary";
  EXPECT_EQ(school.values, std::vector<Json>{Json("<cleared>")});
  EXPECT_TRUE(name.onMain && status.onMain);
}

TEST(StudentEntityTest, NameAndIdentitySettersAnnounceTheirKeys) {
  auto child = KLTStudentEntity::entityWithDictionary(Json{{"oid", "s1"}, {"name", "小明"}, {"identity_name", "妈妈"}});
  KeyRecorder name(*child, "name"), identity(*child, "identity_name");
  std::thread([&] { child->setName(std::string("小红")); }).join();
  child->setIdentity_name(std::string("爸爸"));
  // Setting no value clears the property and is announced too, so an observer can tell that the
  // identity is gone.
  child->setIdentity_name(std::nullopt);
  dispatch::drain();
  EXPECT_EQ(child->name(), "小红");
  EXPECT_FALSE(child->identity_name());
  EXPECT_EQ(name.values, std::vector<Json>{Json("小红")});
  EXPECT_EQ(identity.values, (std::vector<Json>{Json("爸爸"), Json("<cleared>")}));
  EXPECT_TRUE(name.onMain);
}

TEST_F(ClassListsTest, AChildPutBackReturnsToItsPlaceOnce) {
  userType_ = 25;
  classes_.refreshParentClasses(
      Json{{"students", Json::array({Json{{"oid", "a"}}, Json{{"oid", "b"}}, Json{{"oid", "c"}}})}});
  auto b = (*classes_.parentClasses())[1];
  int changes = 0;
  auto subscription = classes_.didChangeParentClasses().subscribe([&](const auto&) { ++changes; });
  classes_.removeStudent(b);
  // After the removal the list is a, c, so index 1 puts b back between them.
  classes_.insertStudent(b, 1);
  classes_.insertStudent(b, 0);  // already there
  classes_.insertStudent(nullptr, 0);
  dispatch::drain();
  std::vector<std::string> ids;
  for (const auto& child : *classes_.parentClasses()) ids.push_back(child->oid().value_or(""));
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
  // One change for the removal and one for the first insertion. Inserting a child that is already
  // there, or a null one, leaves the list alone and announces nothing.
  EXPECT_EQ(changes, 2);
}

// A refresh whose entries are made on a background queue installs what the synchronous refresh would, once, on the
// main thread; a change of the list made while it builds is newer and stays (the built list is dropped), so that a
// sign-out is never undone by the list of the user who left.
TEST(ClassListsInBackgroundTest, TheBuiltListIsInstalledUnlessTheListChangedMeanwhile) {
  const Json teacher{{"oid", "t1"}};
  const Json first{{"oid", "c1"},         {"clazz_name", "一班"}, {"created_at", "1700000000123"},
                   {"school_name", nullptr}, {"unknown", 1},        {"teachers", Json::array({teacher})}};
  // The third entry is a string and makes no class, so the list has 2 entries.
  const Json reply{{"clazzs", Json::array({first, clazz("c2"), "not a class"})}};
  struct Case {
    const char* name;
    // Runs after the background refresh has been started and before the main queue is drained, so
    // it comes ahead of the installation.
    std::function<void(KLTClass&)> meanwhile;
    std::vector<std::string> ids;  // the list in the end ("-" for none)
    // A dropped list is not announced either. Had the built list been installed after the
    // sign-out, this would read 0, 2 instead of 0. The later refresh likewise gives a single 1, as
    // the first build of 2 classes is given up for the second.
    std::vector<std::size_t> announced;
  };
  const std::vector<Case> cases{
      {"nothing", [](KLTClass&) {}, {"c1", "c2"}, {2}},
      {"sign-out", [](KLTClass& c) { c.refreshTeacherClasses(std::nullopt); }, {}, {0}},
      {"a class added", [](KLTClass& c) { c.addClass(clazz("c9"), nullptr); }, {"c9"}, {1}},
      {"a later refresh",
       [](KLTClass& c) { c.refreshTeacherClassesInBackground(Json{{"clazzs", Json::array({clazz("c3")})}}); },
       {"c3"},
       {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto classes = std::make_shared<KLTClass>();
    std::vector<std::size_t> sizes;
    bool onMain = true;
    auto subscription = classes->didChangeTeacherClasses().subscribe([&](const KLTClass::ClassList& list) {
      onMain = onMain && dispatch::isMainThread();
      sizes.push_back(list ? list->size() : 99);
    });
    // The call takes its argument over, so it gets a copy: reply is needed for the next cases and
    // for the synchronous refresh below.
    Json given = reply;
    classes->refreshTeacherClassesInBackground(std::move(given));
    c.meanwhile(*classes);
    dispatch::drain();
    std::vector<std::string> ids;
    if (auto list = classes->teacherClasses())
      for (const auto& entity : *list) ids.push_back(entity->oid().value_or("-"));
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(sizes, c.announced);
    EXPECT_TRUE(onMain);
    if (std::string(c.name) == "nothing") {
      // The same entries as the synchronous refresh makes.
      auto built = classes->teacherClasses()->front();
      // Replaces the list in the same object. The entry built in the background stays readable
      // because built still holds it.
      classes->refreshTeacherClasses(reply);
      auto made = classes->teacherClasses()->front();
      EXPECT_EQ(built->jsonData(), first);
      EXPECT_EQ(built->teachers(), made->teachers());
      EXPECT_EQ(built->teachers().at(0).value("user_type", 0), 75);
      EXPECT_EQ(built->create_time(), 1'700'000'000'123);
      EXPECT_EQ(built->created_at(), made->created_at());
      EXPECT_FALSE(built->school_name());
      EXPECT_FALSE(built->valueForKey("unknown"));
      dispatch::drain();  // its announcement reaches this case's recorder, not the next one's
    }
  }
}

// A class list whose entries came as their text makes records that read as those of the parsed list, and that
// parse their entry once, whichever reader comes first (the background pass after the list is installed).
TEST(ClassListsInBackgroundTest, ClassesKeptAsTheirTextReadAsTheParsedOnes) {
  const std::string text =
      R"({"clazzs":[{"oid":"c1","clazz_name":"一班","created_at":"1700000000123","school_name":null,"unknown":1,)"
      R"("teachers":[{"oid":"t1"}]},"not a class",{"oid":"c2","is_create":true}]})";
  // The entries of the named list stay as text at this point and are parsed when a reader needs
  // them, while the object around them is parsed now.
  auto kept = foundation::json::parseDeferringList(text, "clazzs");
  ASSERT_TRUE(kept);
  auto classes = std::make_shared<KLTClass>();
  classes->refreshTeacherClassesInBackground(std::move(*kept));
  dispatch::drain();
  auto built = classes->teacherClasses();
  auto parsed = std::make_shared<KLTClass>();
  parsed->refreshTeacherClasses(Json::parse(text));
  auto made = parsed->teacherClasses();
  ASSERT_TRUE(built && made);
  // The string entry is dropped here as well, although it was not parsed together with the list.
  ASSERT_EQ(built->size(), 2u);
  ASSERT_EQ(made->size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto& a = (*built)[i];
    const auto& b = (*made)[i];
    // The whole dictionary is compared first, then single keys, among them an unknown one and the
    // made ones such as the times and members.
    EXPECT_EQ(a->jsonData(), b->jsonData());
    for (const char* key : {"oid", "clazz_name", "school_name", "create_time", "created_at", "is_create", "unknown",
                            "teachers", "parents"})
      EXPECT_EQ(a->valueForKey(key), b->valueForKey(key)) << key;
  }
  // A record not read yet answers its plain properties and takes a change as a parsed one does.
  auto fresh = KLTClassEntity::entityWithDictionary(
      std::move(foundation::json::parseDeferringList(text, "clazzs")->at("clazzs")[0]));
  // The steps take the record through its states: a plain read first, then a write, then the time
  // and the teachers. The write must not lose what was still waiting in the text.
  EXPECT_EQ(fresh->clazz_name(), "一班");
  fresh->setValueForKey("clazz_name", "二班");
  EXPECT_EQ(fresh->clazz_name(), "二班");
  EXPECT_EQ(fresh->create_time(), 1'700'000'000'123);
  EXPECT_EQ(fresh->teachers().at(0).value("user_type", 0), 75);
  // The write above queues an announcement. Draining it here keeps it out of the next test.
  dispatch::drain();
}

TEST(ClassListsInBackgroundTest, AParentsChildrenAreBuiltWithTheirClassesAndASignOutWins) {
  // Class c1 is listed under both children, each time as a dictionary of its own, so the ids have
  // a duplicate to merge.
  const Json reply{{"students", Json::array({Json{{"oid", "s1"},
                                                  {"name", "小明"},
                                                  {"clazzs", Json::array({clazz("c1"), clazz("c2")})}},
                                             Json{{"oid", "s2"}, {"clazzs", Json::array({clazz("c1")})}}})}};
  auto classes = std::make_shared<KLTClass>();
  classes->refreshParentClassesInBackground(reply);
  dispatch::drain();
  auto children = classes->parentClasses();
  ASSERT_TRUE(children);
  ASSERT_EQ(children->size(), 2u);
  const auto& first = children->front();
  EXPECT_EQ(first->name(), "小明");
  ASSERT_EQ(first->clazzs().size(), 2u);
  EXPECT_EQ(first->clazzs()[1]->clazz_name(), "Class c2");
  EXPECT_EQ(first->clazzs()[0]->studentEntity(), first) << "each class points back at its child";
  auto ids = *classes->allParentClassIds();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"c1", "c2"}));

  // The first refresh has already filled the list, so this also shows that the sign-out empties a
  // filled one and that the build in progress does not fill it again.
  classes->refreshParentClassesInBackground(reply);
  classes->refreshParentClasses(std::nullopt);  // sign-out while it builds
  dispatch::drain();
  // After a sign-out the list is set but empty, the same state the teacher's list ends in.
  ASSERT_TRUE(classes->parentClasses());
  EXPECT_TRUE(classes->parentClasses()->empty());
}

TEST(JsonModelTest, BooksClassListEntriesAndKeyTables) {
  const Json book{{"id", "b1"}, {"name", "Maths"}, {"createTime", 5}, {"nonsense", Json::array()}};
  auto model = KPBaseModel::make<KLTBookModel>(book);
  EXPECT_EQ(model->bookId, "b1");
  EXPECT_EQ(model->name, "Maths");
  EXPECT_EQ(model->showName(), "Maths");
  EXPECT_EQ(model->createTime, Json(5));
  EXPECT_EQ(model->jsonData(), book);
  // Values are looked up by property name: the JSON key id is found as bookId. The key nonsense
  // matches no property and has no value.
  EXPECT_EQ(model->valueForKey("bookId"), Json("b1"));
  EXPECT_FALSE(model->valueForKey("nonsense"));

  // JSON that is not an object still makes a model. Its properties stay unset, and jsonData
  // returns the array or the null as it came.
  for (const Json& odd : {Json::array({1, 2}), Json(nullptr)}) {
    auto empty = KPBaseModel::make<KLTBookModel>(odd);
    EXPECT_EQ(empty->jsonData(), odd);
    EXPECT_FALSE(empty->bookId);
    EXPECT_FALSE(empty->name);
  }

  auto entry = KPBaseModel::make<KLTClassListModel>(Json{{"classId", "c1"}, {"createDate", 1700000000123LL}});
  EXPECT_EQ(entry->classId, "c1");
  // Milliseconds become seconds: 1700000000123 divided by 1000 is 1700000000.123.
  EXPECT_DOUBLE_EQ(*entry->createDate, 1700000000.123);

  // A table entry whose value is empty leaves the key as it is.
  struct Redirected : KLTBookModel {
    // The table leads from the JSON key to the property, so title fills name. The empty value for
    // name means no redirection, and isbn, which has no entry, goes to the property of the same
    // name.
    Json JSONKeyPathsByPropertyKey() const override { return {{"name", ""}, {"title", "name"}}; }
  };
  auto redirected = KPBaseModel::make<Redirected>(Json{{"name", "kept"}, {"isbn", "9"}});
  EXPECT_EQ(redirected->name, "kept");
  EXPECT_EQ(redirected->isbn, "9");
  auto titled = KPBaseModel::make<Redirected>(Json{{"title", "from title"}});
  EXPECT_EQ(titled->name, "from title");

  // The keys with underscores arrive in properties written without them, so update_method is read
  // as updateMethod and dl_url as dlUrl.
  auto update = KPBaseModel::make<KLTUpdateModel>(Json{{"update_method", 2},
                                                      {"current_version", "2.3.10"},
                                                      {"update_log", "修复问题"},
                                                      {"dl_url", "https://example.com/app"},
                                                      {"force_version", "2.0.0"}});
  EXPECT_EQ(update->updateMethod, Json(2));
  EXPECT_EQ(update->currentVersion, "2.3.10");
  EXPECT_EQ(update->updateLog, "修复问题");
  EXPECT_EQ(update->valueForKey("dlUrl"), Json("https://example.com/app"));

  KLTBaseInfo info;
  // The unknown key is passed over without stopping the others from being set.
  info.setValuesForKeys(Json{{"book_info", {{"id", 1}}}, {"other", 2}});
  EXPECT_EQ(info.book_info, (Json{{"id", 1}}));
  EXPECT_FALSE(info.valueForKey("other"));
}

}  // namespace classlistsandmodelstest
