#include "store/KLTMe.h"

rx::Signal<foundation::Json> KLTMe::autoLogin() {
  return rx::Signal<foundation::Json>::error(foundation::Error(kErrorDomain, 0, "no stored session"));
}

rx::Signal<foundation::Json> KLTMe::didChangeRole() const { return roleChanges_.signal().deliverOnMain(); }
