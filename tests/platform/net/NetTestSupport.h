#pragma once
// Helpers shared by the net tests: run a request to its end, temporary files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/Http.h"

namespace nettest {

// Sends the request and runs the main loop until its completion ran; fails the test if it never does.
inline net::Response fetch(const net::Session& session, net::Request request) {
  std::optional<net::Response> result;
  session.send(std::move(request), [&](net::Response response) { result = std::move(response); });
  EXPECT_TRUE(dispatch::runMainUntil([&] { return result.has_value(); })) << "no completion";
  return result.value_or(net::Response{});
}

inline net::Request get(std::string url) {
  net::Request request;
  request.url = std::move(url);
  return request;
}

inline std::string errorText(const net::Response& response) {
  return response.error ? response.error->description : std::string("(no error)");
}

inline net::ErrorCode errorCode(const net::Response& response) {
  return response.error ? static_cast<net::ErrorCode>(response.error->code) : net::ErrorCode{0};
}

inline foundation::Bytes bytes(std::string_view text) { return foundation::Bytes(text.begin(), text.end()); }

// A folder of its own under the system's temporary folder, removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("kolumta-net-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace nettest
