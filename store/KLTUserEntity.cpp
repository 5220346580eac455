#include "store/KLTUserEntity.h"

#include "store/KLTDatabase.h"

using foundation::Json;

KLTUserEntityPtr KLTUserEntity::findByPhone(const std::optional<std::string>& phone) {
  if (!phone || phone->empty()) return nullptr;
  return fetchFirst(KPDBHelper::andPredicateWithCondition(Json{{"phone", *phone}}));
}

KLTUserEntityPtr KLTUserEntity::findOrInsertByPhone(const std::optional<std::string>& phone) {
  if (!phone || phone->empty()) return nullptr;
  return fetchOrInsertByPredicate(KPDBHelper::andPredicateWithCondition(Json{{"phone", *phone}}), std::nullopt);
}

KLTUserEntityPtr KLTUserEntity::findLastByField(const std::optional<std::string>& field) {
  if (!field || field->empty()) return nullptr;
  static const objectstore::Model model = KLTDatabase::dataBaseModel();
  const auto* entity = model.find(kEntityName);
  if (!entity || !entity->findAttribute(*field)) return nullptr;
  // Rows that have the attribute first, so a row never given a value does not hide the last one that has it.
  auto found = fetchFirst(objectstore::Predicate::negation(objectstore::Predicate::isAbsent(*field)),
                          KPDBHelper::sortWithCondition({{*field, false}}));
  return found ? found : fetchFirst(std::nullopt);
}
