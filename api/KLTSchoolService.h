#pragma once
// The schools of a region, a page at a time.
#include <cstdint>
#include <string>

#include "api/KLTBaseHttpService.h"

class KLTSchoolService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTSchoolService";
  std::string serviceType() const override { return kClassName; }

  // GET "getSchools": school_name, province_id, city_id, province, city, page (always sent).
  rx::Signal<foundation::Json> getSchools(const Text& school_name, const Text& province, const Text& city,
                                          const Text& province_id, const Text& city_id, std::int64_t page);
  void getSchools(const Text& school_name, const Text& province, const Text& city, const Text& province_id,
                  const Text& city_id, std::int64_t page, Success success, Failure failure);
};
