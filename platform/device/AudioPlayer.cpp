/*
 * Checks that an address leads to a readable, non-empty file before making a player for it, and
 * records prepare and play calls in one recorder shared by all players.
 */
#include "platform/device/AudioPlayer.h"

#include <filesystem>
#include <fstream>

namespace device {

namespace {

std::string pathOf(const std::string& address) {
  constexpr std::string_view kFileScheme = "file://";
  if (address.rfind(kFileScheme, 0) == 0) return address.substr(kFileScheme.size());
  return address;
}

}  // namespace

std::shared_ptr<AudioPlayer> AudioPlayer::open(const std::string& address) {
  const std::string path = pathOf(address);
  std::error_code ec;
  // The error_code overloads report failures without throwing. ec is tested last because a failed
  // file_size returns a huge value, not 0.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) == 0 || ec)
    return nullptr;
  if (!std::ifstream(path, std::ios::binary).good()) return nullptr;
  return std::make_shared<AudioPlayer>(path);
}

bool AudioPlayer::prepareToPlay() {
  recorder().record("prepare", {{"path", path_}});
  return true;
}

bool AudioPlayer::play() {
  recorder().record("play", {{"path", path_}});
  return true;
}

Recorder& AudioPlayer::recorder() {
  static Recorder r;
  return r;
}

}  // namespace device
