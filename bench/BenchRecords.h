#pragma once
// Records as the sandbox writes them, for benchmarks whose replies must look like the real ones: class messages of
// the seed's texts (a teacher's notices of a sentence to a few paragraphs, some asking the class's 40 children to
// confirm, some with pictures), membership notices (join requests for the teacher, as pupils' parents apply, and the
// other notices a teacher is told of) and class records as a member's class list has them (the class's teachers and
// a parent entry per child), every record with its own ids, times, names and phone numbers. Deterministic for a seed.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

namespace bench {

inline const char* const kSentences[] = {
    "明天上午九点在学校操场举行秋季运动会，请家长为孩子准备好运动服和水杯。",
    "本周五下午三点召开家长会，地点在三楼多功能厅，请各位家长准时参加。",
    "国庆假期安排：十月一日至七日放假，八日正常上课，请注意假期安全。",
    "今天的数学作业是练习册第二十三页到第二十五页，请家长签字。",
    "请各位家长提醒孩子每天阅读半小时，并在阅读记录本上写下读后感。",
    "下周一开始实行冬季作息时间，早上八点到校，下午四点半放学。",
    "学校将组织学生参观科技馆，费用全免，请填写回执并于周三前交回。",
    "近期流感高发，请家长每天早上为孩子测量体温，如有发烧请在家休息。",
    "本学期的期中考试安排在十一月第二周，复习资料已经发到孩子手中。",
    "感谢各位家长对班级工作的支持，孩子们这个月的进步非常明显。",
    "请于本周内缴纳下学期的教材费，具体金额见附件通知。",
    "班级图书角需要补充新书，欢迎家长捐赠适合孩子阅读的课外书。",
};
inline const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴", "徐", "孙"};
inline const char* const kGivenNames[] = {"子涵", "欣怡", "浩然", "梓萱", "宇轩", "雨桐", "俊杰", "诗琪", "博文", "思远"};
// The characters of a person's given name in a class record: one or two of them, so that a class of 50 has 50 names.
inline const char* const kNameCharacters[] = {
    "子", "涵", "欣", "怡", "浩", "然", "梓", "萱", "宇", "轩", "雨", "桐", "俊", "杰", "诗", "琪", "博", "文", "思", "远",
    "建", "国", "丽", "华", "海", "燕", "志", "强", "秀", "英", "伟", "静", "磊", "敏", "军", "芳", "晓", "雯", "明", "红"};
inline const char* const kSubjects[] = {"语文", "数学", "英语", "科学", "音乐", "体育", "美术", "道德与法治"};
inline const char* const kIdentities[] = {"妈妈", "爸爸", "爷爷", "奶奶", "外公", "外婆"};
inline const char* const kGrades[] = {"一年级", "二年级", "三年级", "四年级", "五年级", "六年级"};
inline const char* const kClassNumbers[] = {"一班", "二班", "三班", "四班", "五班", "六班", "七班", "八班"};
inline const char* const kCities[] = {"海淀区", "朝阳区", "西城区", "东城区", "丰台区", "石景山区", "通州区", "顺义区"};

class RecordMaker {
 public:
  explicit RecordMaker(unsigned seed) : random_(seed) {}

  std::string name() { return std::string(pick(kSurnames)) + pick(kGivenNames); }
  // A teacher's text of `sentences` sentences, each with a number of its own so no two texts are alike.
  std::string text(int sentences) {
    std::string out;
    for (int i = 0; i < sentences; ++i) out += std::string(pick(kSentences)) + "（" + std::to_string(random_() % 10000) + "）";
    return out;
  }
  static std::string id(const char* prefix, std::uint64_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%020llu", prefix, static_cast<unsigned long long>(n));
    return text;
  }

  // A class message as get_clazz_messages delivers it; `sentences` sets its length.
  nlohmann::json message(std::uint64_t n, const std::string& classId, std::int64_t createdAt, int sentences) {
    const bool confirm = n % 4 == 0;
    nlohmann::json record{{"oid", id("5e", n)},
                          {"message_key", std::to_string(createdAt) + std::to_string(n % 100)},
                          {"clazz_id", classId},
                          {"send_user_id", id("5a", n % 3)},
                          {"send_user_name", name() + "老师"},
                          {"created_at", createdAt},
                          {"content", text(sentences)},
                          {"confirm_status", confirm ? 1 : 0},
                          {"message_show_type", 10},
                          {"look_student_count", 0},
                          {"message_confirm_status", 0},
                          {"remind_number", 0}};
    nlohmann::json looks = nlohmann::json::array(), students = nlohmann::json::array();
    for (std::uint64_t s = 0; s < 40; ++s) {
      const bool looked = random_() % 3 != 0;
      if (looked) looks.push_back(id("5d", s));
      nlohmann::json student{{"student_id", id("5d", s)}, {"student_name", name()}, {"look_status", looked}};
      if (confirm && looked && random_() % 2) {
        student["message_confirm_status"] = 1;
        student["confirm_created_at"] = createdAt + std::int64_t(random_() % 3'600'000);
        student["confirm_message"] = "收到，谢谢老师";
        student["confirm_user_identity_name"] = random_() % 2 ? "妈妈" : "爸爸";
      } else {
        student["message_confirm_status"] = 0;
      }
      students.push_back(student);
    }
    record["look_student_ids"] = looks;
    record["look_student_count"] = looks.size();
    record["confirm_students"] = students;
    if (n % 5 == 0) {
      nlohmann::json pictures = nlohmann::json::array();
      for (int p = 0; p < 3; ++p)
        pictures.push_back({{"type", "img"},
                            {"data",
                             {{"format", "jpeg"},
                              {"width", 4000},
                              {"height", 3000},
                              {"key", id("pic", n * 10 + std::uint64_t(p))},
                              {"url", "http://127.0.0.1/files/" + id("pic", n * 10 + std::uint64_t(p))}}}});
      record["attachment"] = pictures;
    }
    return record;
  }

  // A class of a member's class list (join_status 4), as the sandbox writes it: its counts under both their names,
  // its creator, `teachers` teachers and one parent entry per each of `pupils` children, with their phone numbers.
  nlohmann::json classRecord(std::uint64_t n, int pupils, int teachers) {
    const auto createdAt = std::int64_t(1'600'000'000'000) + std::int64_t(random_() % 100'000'000'000);
    const std::string creatorId = objectId(0x5a, n * 8);
    nlohmann::json teacherList = nlohmann::json::array(), parentList = nlohmann::json::array();
    std::string creatorName;
    for (int t = 0; t < teachers; ++t) {
      const std::string teacherName = personName();
      if (t == 0) creatorName = teacherName;
      teacherList.push_back({{"oid", t == 0 ? creatorId : objectId(0x5a, n * 8 + std::uint64_t(t))},
                             {"name", teacherName},
                             {"phone", phone("138")},
                             {"user_type", 75},
                             {"subject", pick(kSubjects)}});
    }
    for (int p = 0; p < pupils; ++p) {
      const std::string surname = pick(kSurnames);
      parentList.push_back({{"oid", objectId(0x5c, n * 64 + std::uint64_t(p))},
                            {"name", personName()},
                            {"phone", phone("139")},
                            {"user_type", 25},
                            {"student_id", objectId(0x5d, n * 64 + std::uint64_t(p))},
                            {"student_name", surname + givenName()},
                            {"identity_name", pick(kIdentities)}});
    }
    const std::int64_t members = teachers + pupils;
    const std::uint64_t school = n / 24;
    return {{"oid", objectId(0x5b, n)},
            {"school_id", objectId(0x5e, school)},
            {"school_name", std::string(pick(kCities)) + "第" + std::to_string(school + 1) + "实验小学"},
            {"clazz_name", std::string(pick(kGrades)) + pick(kClassNumbers)},
            {"create_name", creatorName},
            {"clazz_number", 100000 + std::int64_t(n)},
            {"clazz_user_count", members},
            {"people_number", members},
            {"clazz_student_count", pupils},
            {"student_count", pupils},
            {"parent_count", pupils},
            {"teacher_count", teachers},
            {"join_status", 4},
            {"is_create", n % 3 == 0},
            {"created_at", createdAt},
            {"create_time", createdAt},
            {"user", {{"oid", creatorId}, {"name", creatorName}}},
            {"teachers", teacherList},
            {"parents", parentList}};
  }

  // A notice for a class's teacher as the sandbox writes one: mostly a parent's join request for a child, else one
  // of the other kinds a teacher is told of (a teacher left, a child was taken out, the teacher was added to or
  // removed from the class, the class was dismissed), with its own id, names and time.
  nlohmann::json teacherNotice(std::uint64_t n, const std::string& classId, const std::string& className,
                               std::int64_t createdAt) {
    const std::string who = personName();
    const std::string child = personName();
    nlohmann::json data{{"clazz_id", classId}};
    std::int64_t type = 2010;
    std::string text;
    switch (random_() % 12) {
      case 0: type = 2000, text = who + "老师退出了班级" + className; break;
      case 1: type = 2005, text = who + "让孩子" + child + "退出了班级" + className; break;
      case 2: type = 2020, text = who + "把你加入了班级" + className; break;
      case 3: type = 2001, text = "被" + who + "移出了班级" + className; break;
      case 4: type = 2002, text = who + "解散了班级" + className; break;
      default:
        text = who + "申请让孩子" + child + "加入" + className;
        data["apply_id"] = objectId(0x5c, n);
    }
    return {{"oid", objectId(0x61, n)}, {"n_type", type},   {"n_text", text},          {"n_data", data},
            {"n_utype", 75},            {"is_deal", 0},     {"created_at", createdAt}};
  }

  // A join request for a class's teacher, as a parent's application makes it.
  nlohmann::json joinRequest(std::uint64_t n, const std::string& classId, std::int64_t createdAt) {
    return {{"oid", id("5f", n)},
            {"n_type", 2010},
            {"n_text", name() + "的家长申请加入三年级" + std::to_string(n % 12 + 1) + "班"},
            {"n_data", {{"clazz_id", classId}, {"apply_id", id("5c", n)}}},
            {"n_utype", 75},
            {"created_at", createdAt},
            {"is_deal", 0}};
  }

 private:
  // A 24-digit hexadecimal id as a server makes them: a kind byte, random bytes, and a counter of the record's own.
  std::string objectId(unsigned kind, std::uint64_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%02x%014llx%08llx", kind & 0xff,
                  static_cast<unsigned long long>(random_() & 0xffffffffffffffULL),
                  static_cast<unsigned long long>(n & 0xffffffffULL));
    return text;
  }
  std::string givenName() {
    std::string out = pick(kNameCharacters);
    if (random_() % 3 != 0) out += pick(kNameCharacters);
    return out;
  }
  std::string personName() { return std::string(pick(kSurnames)) + givenName(); }
  std::string phone(const char* prefix) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08llu", static_cast<unsigned long long>(random_() % 100'000'000));
    return prefix + std::string(digits);
  }
  template <class T, std::size_t N>
  const T& pick(const T (&list)[N]) {
    return list[random_() % N];
  }
  std::mt19937_64 random_;
};

}  // namespace bench
