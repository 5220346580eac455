#pragma once
// A teacher's classes as the sandbox writes them in her class list (getCurrentUserClassList): each class with its
// school, counts and creator, and, since she is a member, its teachers and a parent entry per child (the parent's
// name and phone, the child's name and how the parent is known), every class with names, phones and ids of its own.
// Deterministic for a seed.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/BenchRecords.h"

namespace bench {

class ClassRecordMaker {
 public:
  static constexpr std::int64_t kCreatedAt = 1'700'000'000'000;

  // Classes of `fewestChildren` to `mostChildren` children each.
  explicit ClassRecordMaker(unsigned seed, std::uint64_t fewestChildren = 15, std::uint64_t mostChildren = 45)
      : names_(seed), random_(seed + 1), fewest_(fewestChildren), most_(std::max(fewestChildren, mostChildren)) {}

  // The class `n` of the teacher `teacherId` (her name `teacherName`): 1 to 4 teachers and its children.
  nlohmann::json classRecord(std::uint64_t n, const std::string& teacherId, const std::string& teacherName) {
    const std::string classId = RecordMaker::id("5b", n + 1);
    nlohmann::json teachers = nlohmann::json::array();
    teachers.push_back(teacher(teacherId, teacherName, kSubjects[n % std::size(kSubjects)]));
    const auto others = random_() % 4;
    for (std::uint64_t t = 0; t < others; ++t)
      teachers.push_back(teacher(RecordMaker::id("5a", n * 8 + t + 10), names_.name(),
                                 kSubjects[(n + t + 1) % std::size(kSubjects)]));
    nlohmann::json parents = nlohmann::json::array();
    const auto children = fewest_ + random_() % (most_ - fewest_ + 1);
    for (std::uint64_t c = 0; c < children; ++c) {
      const std::uint64_t child = n * 64 + c;
      const std::string childName = names_.name();
      parents.push_back({{"oid", RecordMaker::id("5c", child)},
                         {"name", childName.substr(0, 3) + (c % 2 ? "爸爸" : "妈妈")},
                         {"phone", phone(child + 100'000)},
                         {"user_type", 25},
                         {"student_id", RecordMaker::id("5d", child)},
                         {"student_name", childName},
                         {"identity_name", c % 2 ? "爸爸" : "妈妈"}});
    }
    const std::int64_t members = static_cast<std::int64_t>(teachers.size() + parents.size());
    const std::int64_t students = static_cast<std::int64_t>(children);
    const std::int64_t createdAt = kCreatedAt + static_cast<std::int64_t>(n) * 3'600'000;
    const std::string school = kSchools[n % std::size(kSchools)];
    return {{"oid", classId},
            {"school_id", RecordMaker::id("5e", n % std::size(kSchools))},
            {"school_name", school},
            {"clazz_name", std::to_string(n % 6 + 1) + "年级" + std::to_string(n / 6 % 20 + 1) + "班（" +
                               std::to_string(n) + "）"},
            {"create_name", teacherName},
            {"clazz_number", static_cast<std::int64_t>(n + 10'000)},
            {"clazz_user_count", members},
            {"people_number", members},
            {"clazz_student_count", students},
            {"student_count", students},
            {"parent_count", students},
            {"teacher_count", static_cast<std::int64_t>(teachers.size())},
            {"join_status", 4},
            {"is_create", true},
            {"created_at", createdAt},
            {"create_time", createdAt},
            {"user", {{"oid", teacherId}, {"name", teacherName}}},
            {"teachers", teachers},
            {"parents", parents}};
  }

 private:
  static constexpr const char* kSubjects[] = {"语文", "数学", "英语", "科学", "音乐", "体育", "美术"};
  static constexpr const char* kSchools[] = {"实验小学", "第一中心小学", "育才小学", "东城区第二小学",
                                             "师范大学附属小学", "城南小学", "新华路小学", "光明小学"};

  static std::string phone(std::uint64_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "13%09llu", static_cast<unsigned long long>(n % 1'000'000'000));
    return text;
  }
  static nlohmann::json teacher(const std::string& id, const std::string& name, const char* subject) {
    return {{"oid", id}, {"name", name}, {"phone", phone(std::hash<std::string>{}(id))}, {"user_type", 75},
            {"subject", subject}};
  }

  RecordMaker names_;
  std::mt19937_64 random_;
  std::uint64_t fewest_, most_;
};

}  // namespace bench
