#pragma once
// The few dialogs, texts and thread hops the photo screens share. Dialogs: main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/views/Color.h"

// The text of a key of the app's string table.
std::string KPPhotoText(const std::string& key);
// A dialog with the content and one "ALERT_BUTTON_OK" button; `onOK` runs when it is tapped.
void KPShowOKDialog(const std::string& content, std::function<void()> onOK = {},
                    std::optional<views::Color> contentColor = std::nullopt);
// The limit dialog: "TEXT_MESSAGE_UPLOADIMAGE_COUT" filled with the most pictures allowed.
void KPShowLimitDialog(std::uint64_t maxNum);
// Runs `work` at once on the main thread, or later on the main queue from any other thread (library answers).
void KPOnMain(std::function<void()> work);
