/*
 * Writes each sound request to one process-wide log instead of playing anything.
 */
#include "platform/device/SystemSound.h"

namespace device {

void SystemSound::play(std::uint32_t soundId) { recorder().record("play", {{"soundId", soundId}}); }

Recorder& SystemSound::recorder() {
  static Recorder r;
  return r;
}

}  // namespace device
