/*
 * Builds one school search request and offers it as a signal or with success and failure blocks,
 * both through the same builder so that they send the same parameters.
 */
#include "api/KLTSchoolService.h"

using api::text;
using foundation::Json;
using Call = KLTBaseHttpService::Call;
using Verb = KLTBaseHttpService::Verb;
using Text = KLTBaseHttpService::Text;

namespace {

// The arguments put province and city before their ids, while the keys below put the ids first.
// Page is added without a condition, so 0 is sent as 0; get_user_comments, by contrast, leaves out
// a page below 1.
Call schoolsCall(const Text& school_name, const Text& province, const Text& city, const Text& province_id,
                 const Text& city_id, std::int64_t page) {
  return {Verb::Get, "getSchools",
          {{"school_name", text(school_name)},
           {"province_id", text(province_id)},
           {"city_id", text(city_id)},
           {"province", text(province)},
           {"city", text(city)},
           {"page", page}}};
}

}  // namespace

rx::Signal<Json> KLTSchoolService::getSchools(const Text& school_name, const Text& province, const Text& city,
                                              const Text& province_id, const Text& city_id, std::int64_t page) {
  return signalOf(schoolsCall(school_name, province, city, province_id, city_id, page));
}
void KLTSchoolService::getSchools(const Text& school_name, const Text& province, const Text& city,
                                  const Text& province_id, const Text& city_id, std::int64_t page, Success success,
                                  Failure failure) {
  send(schoolsCall(school_name, province, city, province_id, city_id, page), std::move(success), std::move(failure));
}
