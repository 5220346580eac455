#pragma once
// System sounds and vibration. The desktop has neither a phone's sound set nor a vibration motor, so playing is
// recorded and nothing is heard; tests read the recorder ("play" with {"soundId": n}).
#include <cstdint>

#include "platform/device/Recorder.h"

namespace device {

inline constexpr std::uint32_t kSystemSoundNewMessage = 1007;
inline constexpr std::uint32_t kSystemSoundVibrate = 4095;

class SystemSound {
 public:
  // Plays system sound `soundId`; any thread.
  static void play(std::uint32_t soundId);
  // Vibrates: the same as play(kSystemSoundVibrate).
  static void vibrate() { play(kSystemSoundVibrate); }

  static Recorder& recorder();
};

}  // namespace device
