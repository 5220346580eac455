// The user type read from and written to the wire's value.
#include <gtest/gtest.h>

#include <optional>

#include "frame/KLTUserType.h"

namespace usertypetest {

using foundation::Json;

// Pins down the conversion between the user type and its JSON value in both directions: a table of
// values is read bare and as a member of an object, and the named types are written and read back.
// A value that is no type gives nothing rather than a default, so a missing role and role 0 stay
// distinct.
TEST(UserTypeTest, IntegersAndWholeNumberTextsAreTypesAndNothingElseIs) {
  const struct Case {
    const char* name;
    Json value;
    std::optional<KLTUserType> type;
  } cases[] = {
      {"teacher", 75, KLTUserTypeTeacher},
      {"parent", 25, KLTUserTypeParent},
      {"no role", 0, KLTUserTypeNone},
      {"a value the app does not know", 50, static_cast<KLTUserType>(50)},
      {"text of a number", "25", KLTUserTypeParent},
      {"text with more after the number", "75a", std::nullopt},
      {"text with a space", " 75", std::nullopt},
      {"empty text", "", std::nullopt},
      {"boolean", true, std::nullopt},
      {"real", 75.5, std::nullopt},
      {"null", nullptr, std::nullopt},
      {"list", Json::array({75}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(userTypeFromJson(c.value), c.type);
    EXPECT_EQ(userTypeFromJson(Json{{"user_type", c.value}}, "user_type"), c.type);
  }
  EXPECT_EQ(userTypeFromJson(Json::object(), "user_type"), std::nullopt);
  // A list has no members to look up by name, so the keyed form gives nothing even though the list
  // holds a valid number.
  EXPECT_EQ(userTypeFromJson(Json::array({75}), "user_type"), std::nullopt);
}

TEST(UserTypeTest, WrittenAsTheIntegerItReadsBackAs) {
  for (auto type : {KLTUserTypeNone, KLTUserTypePupil, KLTUserTypeParent, KLTUserTypeTeacher}) {
    const Json wire = userTypeToJson(type);
    EXPECT_TRUE(wire.is_number_integer());
    EXPECT_EQ(userTypeFromJson(wire), type);
  }
  EXPECT_EQ(userTypeToJson(KLTUserTypeTeacher).dump(), "75");
}

}  // namespace usertypetest
