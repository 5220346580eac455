#pragma once
// A player for one sound file. The desktop build has no audio output of its own, so playing is recorded and
// nothing is heard; tests read the recorder ("prepare" and "play" with {"path": …}). Opening checks that the
// file is there and readable, as a real player would, so a wrong address gives no player.
#include <memory>
#include <string>

#include "platform/device/Recorder.h"

namespace device {

class AudioPlayer {
 public:
  // A player for the file at `address` (a path or a "file://" URL); nothing when the file is missing, empty or
  // unreadable.
  static std::shared_ptr<AudioPlayer> open(const std::string& address);

  const std::string& path() const { return path_; }
  // Readies the sound so that play() starts at once. Answers whether the player is usable.
  bool prepareToPlay();
  // Plays the sound from its start; answers whether it started.
  bool play();

  static Recorder& recorder();

  explicit AudioPlayer(std::string path) : path_(std::move(path)) {}

 private:
  std::string path_;
};

}  // namespace device
