#pragma once
// What the benchmarks of the class message screen share: a fixture server on a thread of its own (a real server is
// another machine, and its side of a request is not the app's work within a frame), the answers to what a card
// asks as it comes into view, the clocks of the calling thread that frame timing reads, and the process's resident
// memory. For the programs of bench/timeline that link the test support library and Qt's GUI module.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchSignIn.h"
#include "sandbox/wire/FormBody.h"
#include "platform/foundation/Json.h"
#include "store/KPManagedObject.h"
#include "bench/BenchServerThread.h"
#include "tests/support/FixtureServer.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QObject>
#include <QThread>

namespace bench {

// The server's answers to what a card asks as it comes into view: the message has no comments and was seen by 12
// of the class's pupils. `commentsOf` holds the answers to a request for the comments of one message, by its id,
// made once (a long list checked against the contract once by the caller): such a message has those comments. Such
// an answer of some length goes to a client that accepts gzip as the server sends it, compressed, and that too is
// made once here: answered from a handler, it would otherwise be copied and compressed again at every request, on
// the server's thread in this process (a real server is another machine). `answered`, when given, is called on the
// server's thread as it answers with one of those lists.
inline void routeCardRequests(fixture::FixtureServer& server, std::map<std::string, fixture::Reply> commentsOf = {},
                              std::function<void()> answered = {}) {
  using foundation::Json;
  std::map<std::string, fixture::Reply> packedOf;
  for (const auto& [id, reply] : commentsOf) {
    if (!reply.offContract) continue;  // only a reply checked by the caller goes compressed
    if (auto packed = reply.compressedForGzip()) packedOf.emplace(id, std::move(*packed));
  }
  auto ids = [](const fixture::RecordedRequest& request) {
    Json messages = Json::array();
    std::string all = request.queryItem("message_ids").value_or("");
    for (std::size_t from = 0; from <= all.size();) {
      const std::size_t comma = std::min(all.find(',', from), all.size());
      if (comma > from) messages.push_back(Json{{"oid", all.substr(from, comma - from)}});
      from = comma + 1;
    }
    return messages;
  };
  const auto commentsPath = servicePath("get_comments", "KLTMsgCommentService");
  server.route("*", commentsPath, [ids, commentsOf, packedOf, answered](const auto& request) {
    const std::string messageIds = request.queryItem("message_ids").value_or("");
    const auto accepted = request.header("Accept-Encoding");
    if (answered && commentsOf.count(messageIds)) answered();
    if (auto packed = packedOf.find(messageIds);
        packed != packedOf.end() && accepted && wire::acceptsGzip(*accepted))
      return packed->second;
    if (auto one = commentsOf.find(messageIds); one != commentsOf.end()) return one->second;
    Json messages = ids(request);
    for (auto& message : messages) message["comments"] = Json::array();
    return fixture::Reply::json(Json{{"messages", messages}});
  });
  server.route("*", servicePath("get_clazz_message_view", "KLTMessageService"), [ids](const auto& request) {
    Json messages = ids(request);
    for (auto& message : messages) message["look_student_count"] = 12;
    return fixture::Reply::json(Json{{"messages", messages}});
  });
}

// Seconds of processor time the calling thread has used.
inline double threadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Seconds the calling thread has stood ready to run without a processor (the machine busy with other work), from the
// kernel's scheduler statistics; 0 where the kernel does not keep them.
inline double threadReadyWait() {
  static const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  text[n] = '\0';
  unsigned long long onCpu = 0, waiting = 0;
  if (std::sscanf(text, "%llu %llu", &onCpu, &waiting) != 2) return 0;
  return double(waiting) * 1e-9;
}

// Waits until the store's queue has run what was handed to it (the reads of older messages under way).
inline void storeIdle() { KPManagedObject::storage()->storageQueue()->sync([] {}); }

// The value at `share` (0…1) of the sorted values (0 for none).
inline double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::size_t(share * double(values.size() - 1))];
}

// Bytes of this process's memory resident now (the second field of /proc/self/statm, in pages); 0 when unreadable.
inline double residentBytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (!file) return 0;
  unsigned long long size = 0, resident = 0;
  const int read = std::fscanf(file, "%llu %llu", &size, &resident);
  std::fclose(file);
  return read == 2 ? double(resident) * double(::sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace bench
