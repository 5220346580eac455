/*
 * Makes KPPhotoGroupCell known to the table cell registry under that name.
 */
#include "photos/PhotosRegistration.h"

#include "photos/KPPhotoGroupController.h"
#include "platform/views/TableFormManager.h"

void registerPhotosClasses() {
  views::TableCellClasses::registerClass<KPPhotoGroupCell>("KPPhotoGroupCell");
}
