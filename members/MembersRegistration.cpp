#include "members/MembersRegistration.h"

#include "members/KLTContactDetailRows.h"
#include "members/KLTContactEditorCell.h"
#include "members/KLTMemberEntity.h"
#include "platform/di/Container.h"
#include "platform/views/TableFormManager.h"

void registerMembersClasses() {
  di::registerClass<KLTMember>(di::Scope::Singleton, "KLTMember");
  using views::TableCellClasses;
  TableCellClasses::registerClass<KLTContactEditorCell>("KLTContactEditorCell");
  TableCellClasses::registerClass<KLTContactEditorPhoneRoleCell>("KLTContactEditorPhoneRoleCell");
  TableCellClasses::registerClass<KLTContactInfoCell>("KLTContactInfoCell");
  TableCellClasses::registerClass<KLTContactPhoneCell>("KLTContactPhoneCell");
  TableCellClasses::registerClass<KLTContactReviewCountCell>("KLTContactReviewCountCell");
  TableCellClasses::registerClass<KLTSepHeightLineCell>("KLTSepHeightLineCell");
}
