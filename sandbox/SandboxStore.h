#pragma once
// The sandbox's state in one SQLite file: documents by kind and id (users, classes, pupils, messages, comments,
// notices, feedback, activities), sessions, the daily code counts and the message-service outbox. Documents are
// also kept in memory, so reads never touch the file; every write goes to both at once. One thread only (the
// server's main thread, or the command line).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sandbox {

using Json = nlohmann::json;

struct Session {
  std::string id;
  std::string userId;
  bool revoked = false;
};

// One business event waiting for the member's receipt.
struct OutboxEntry {
  std::int64_t seq = 0;
  std::string userId;
  std::uint64_t pkgId = 0;
  int mainType = 0, serviceType = 0, subType = 0;
  std::string fromId, groupId;
  std::string body;  // the business JSON text
};

class SandboxStore {
 public:
  // Opens (creating when needed) `file`; an error text on failure.
  static std::unique_ptr<SandboxStore> open(const std::string& file, std::string* error);
  ~SandboxStore();

  // Documents. `all` lists one kind in ascending order of id.
  std::optional<Json> get(const std::string& kind, const std::string& id) const;
  // The stored document itself, valid until the next write of its kind; none when there is none.
  const Json* find(const std::string& kind, const std::string& id) const;
  const std::map<std::string, Json>& all(const std::string& kind) const;
  void put(const std::string& kind, const std::string& id, const Json& doc);
  void remove(const std::string& kind, const std::string& id);
  std::size_t count(const std::string& kind) const;

  // The "messages" of a class created after `after` and before `before` (both ms, both left out; none: no bound),
  // newest first (one instant's messages by ascending id), at most `limit` of them. Read along an index of class
  // and time that every write of a message keeps, so a read costs what it answers, not the school's size. A
  // message's time is its "created_at" as `num` reads it (0 when it is no number). The documents themselves, valid
  // until the next write of a message.
  std::vector<const Json*> classMessages(const std::string& classId, std::optional<std::int64_t> after,
                                  std::optional<std::int64_t> before, std::size_t limit) const;

  // The "messages" document its writer ("send_user_id") sent with that "message_key", found along an index every
  // write of a message keeps; none for an empty key.
  std::optional<Json> messageOfKey(const std::string& writerId, const std::string& messageKey) const;

  std::optional<std::string> meta(const std::string& key) const;
  void setMeta(const std::string& key, const std::string& value);

  void putSession(const Session& session);
  std::optional<Session> session(const std::string& id) const;
  // Marks every session of the user revoked; how many were live.
  int revokeSessions(const std::string& userId);

  // Codes asked for today by a phone; `bump` adds one.
  int codeCount(const std::string& phone, const std::string& day) const;
  void bumpCodeCount(const std::string& phone, const std::string& day);

  void addOutbox(OutboxEntry& entry);  // fills seq
  std::vector<OutboxEntry> pendingOutbox(const std::string& userId) const;
  // Drops the user's entry with that package id (its receipt came); false when there was none.
  bool ackOutbox(const std::string& userId, std::uint64_t pkgId);

  // Several writes in one transaction (seeding).
  void begin();
  void commit();
  void rollback();

  // How many writes of any kind (documents, sessions, codes, outbox, meta) this store has taken: what was read
  // from it holds as long as this stays the same, so a reply kept with it stays right until it changes.
  std::uint64_t changes() const;

  // The kinds that hold or have held documents, in order (a test compares the whole store before and after).
  std::vector<std::string> kinds() const;

 private:
  SandboxStore() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sandbox
