#pragma once
// The notice between the message cards and the input bar under them: posted on the main thread by a card before
// it opens the gallery for a picture tap (object: true); the input bar closes.
inline constexpr char KLTRequireMessagePanelCloseNotification[] = "KLTRequireMessagePanelCloseNotification";
