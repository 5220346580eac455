#pragma once
// Notifications the home screens listen to.

// Posted (no object) when the user's class lists may have changed: the teacher's and the parent's home lists
// reload their classes on it.
inline constexpr char KLTReloadClassesNotification[] = "KLTReloadClassesNotification";
