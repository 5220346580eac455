#pragma once
// The notifications that change the window's root screen. Any folder posts them; the root controller of the
// composition root (app/MainViewController) observes them, so a screen that leads home needs nothing of the root.
// The sign-in's own, KLTShowLoginNotification, is the current user's (store/KLTMe.h).
inline constexpr char KLTShowHomeNotification[] = "KLTShowHomeNotification";
inline constexpr char KLTShowWaitNotification[] = "KLTShowWaitNotification";
inline constexpr char KLTShowLaunchNotification[] = "KLTShowLaunchNotification";
