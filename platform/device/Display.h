#pragma once
// Internal helper of the device module: whether the application shows on a real display.
#include <QGuiApplication>

namespace device::detail {

// A real display: a GUI application on a platform other than the headless ones.
inline bool hasDisplay() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return false;
  const QString platform = QGuiApplication::platformName();
  return platform != "offscreen" && platform != "minimal";
}

}  // namespace device::detail
