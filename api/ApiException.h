#pragma once
// The exception of a programming or configuration fault of the API client (a broken network configuration, an
// unknown resource key, a service that names no module). It carries a name and a reason; what() is
// "name: reason". Nothing catches it: the app stops.
#include <stdexcept>
#include <string>

namespace api {

class ApiException : public std::logic_error {
 public:
  ApiException(std::string name, std::string reason)
      : std::logic_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {}
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string name_;
  std::string reason_;
};

}  // namespace api
