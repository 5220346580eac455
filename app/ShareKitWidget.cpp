/*
 * Passes links opened in the app to the one default sharing manager, the longer callback adding
 * source application and annotation, and returns its answer unchanged.
 */
#include "app/ShareKitWidget.h"

#include "ui/KPShareManager.h"

bool ShareKitWidget::applicationOpenURL(Application&, const std::string& url, const std::string& sourceApplication,
                                        const foundation::Json& annotation) {
  return KPShareManager::defaultManager()->openURL(url, sourceApplication, annotation);
}

bool ShareKitWidget::applicationHandleOpenURL(Application&, const std::string& url) {
  return KPShareManager::defaultManager()->handleOpenURL(url);
}
