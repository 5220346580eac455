/*
 * Keeps the school's state in SQLite and answers document reads from maps in memory.
 * SandboxStore::open creates the tables and loads the stored documents; from then on put and
 * remove write the file first and the maps after, so a failing statement leaves the maps as they
 * were. Two more maps index the messages, by class and time and by writer and key, and reindex
 * moves them along while a document's old state is still at hand. Sessions are cached as they are
 * met, while meta values, code counts and the outbox are read from the file each time.
 */
#include "sandbox/SandboxStore.h"

#include <sqlite3.h>

#include <set>
#include <stdexcept>

namespace sandbox {

namespace {

// Run at every open, so it leaves existing tables alone. The primary keys carry the writes below:
// (kind, id) lets INSERT OR REPLACE overwrite a document, and (phone, day) is the conflict on
// which bumpCodeCount counts up.
const char* kSchema = R"(
PRAGMA journal_mode=WAL;
CREATE TABLE IF NOT EXISTS docs(kind TEXT NOT NULL, id TEXT NOT NULL, body TEXT NOT NULL, PRIMARY KEY(kind, id));
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(id TEXT PRIMARY KEY, user_id TEXT NOT NULL, revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS codes(phone TEXT NOT NULL, day TEXT NOT NULL, count INTEGER NOT NULL,
                                 PRIMARY KEY(phone, day));
CREATE TABLE IF NOT EXISTS outbox(seq INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL, pkg_id INTEGER NOT NULL,
                                  main_type INTEGER, service_type INTEGER, sub_type INTEGER, from_id TEXT,
                                  group_id TEXT, body TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS outbox_user ON outbox(user_id, pkg_id);
)";

// One prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  // Throws when the SQL does not compile. Parameters count from 1 in bind, result columns from 0
  // in text and integer.
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the statement does not depend on the
    // caller's string.
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  // True while there is a row to read, false once the statement is done; anything else throws, a
  // lock that outlasts the busy timeout included. A write must be stepped to take effect.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(sqlite3_db_handle(stmt_)));
    return false;
  }
  std::string text(int i) const {
    const auto* p = sqlite3_column_text(stmt_, i);
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, i)) : std::string();
  }
  std::int64_t integer(int i) const { return sqlite3_column_int64(stmt_, i); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

// The message index's types, held by Impl (so of a named namespace: a source's unnamed one would give Impl a
// member of internal linkage).
namespace storedetail {

constexpr char kMessagesKind[] = "messages";

// A message's place in its class's index: its time, then its id.
struct MessageSlot {
  std::int64_t at = 0;
  std::string id;
};

// Newest first, one instant's messages by ascending id; a bare time compares with the slot's time alone.
struct NewestFirst {
  using is_transparent = void;
  // The set takes two slots for the same only when time and id both agree, so messages of one
  // instant stay apart. Slots (200, "b"), (300, "c") and (200, "a") stand in the order c, a, b.
  bool operator()(const MessageSlot& a, const MessageSlot& b) const {
    return a.at != b.at ? a.at > b.at : a.id < b.id;
  }
  bool operator()(const MessageSlot& a, std::int64_t at) const { return a.at > at; }
  bool operator()(std::int64_t at, const MessageSlot& b) const { return at > b.at; }
};

std::string messageClassOf(const Json& doc) {
  auto it = doc.find("clazz_id");
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A fraction is cut off and a missing time counts as 0. Indexing and unindexing both have to read
// the time through here, or erase would look for a slot that was never filed.
std::int64_t messageTimeOf(const Json& doc) {
  auto it = doc.find("created_at");
  return it != doc.end() && it->is_number() ? it->get<std::int64_t>() : 0;
}

}  // namespace storedetail

using storedetail::kMessagesKind;
using storedetail::MessageSlot;
using storedetail::NewestFirst;
using storedetail::messageClassOf;
using storedetail::messageTimeOf;

struct SandboxStore::Impl {
  sqlite3* db = nullptr;
  std::map<std::string, std::map<std::string, Json>> docs;
  // The messages of each class by time (see classMessages).
  std::map<std::string, std::set<MessageSlot, NewestFirst>, std::less<>> messagesByClass;

  // The message of each writer and message key (a key is the writer's: see messageOfKey).
  std::map<std::string, std::string> messageByKey;
  // The sessions read or written so far, as the file has them: a request asks for its session every time.
  std::map<std::string, Session> sessions;
  // Writes so far (see SandboxStore::changes).
  std::uint64_t changes = 0;

  // Joins writer and key with a line break, and messageOfKey builds the same text, so the two must
  // change together. An empty result means the message has no place in the key index.
  static std::string keyOf(const Json& doc) {
    const auto key = doc.find("message_key");
    const auto writer = doc.find("send_user_id");
    if (key == doc.end() || !key->is_string() || key->get_ref<const std::string&>().empty()) return {};
    if (writer == doc.end() || !writer->is_string()) return {};
    return writer->get<std::string>() + '\n' + key->get<std::string>();
  }
  void indexMessage(const std::string& id, const Json& doc) {
    messagesByClass[messageClassOf(doc)].insert(MessageSlot{messageTimeOf(doc), id});
    // emplace leaves an existing entry alone: of two messages with the same writer and key, the
    // first one indexed keeps it.
    if (const std::string key = keyOf(doc); !key.empty()) messageByKey.emplace(key, id);
  }
  void unindexMessage(const std::string& id, const Json& doc) {
    // The id is compared because another message may hold this key, and its entry must stay. A
    // message without a key looks up the empty text, which indexMessage never files.
    if (const auto key = messageByKey.find(keyOf(doc)); key != messageByKey.end() && key->second == id)
      messageByKey.erase(key);
    auto found = messagesByClass.find(messageClassOf(doc));
    if (found == messagesByClass.end()) return;
    found->second.erase(MessageSlot{messageTimeOf(doc), id});
    if (found->second.empty()) messagesByClass.erase(found);
  }
  // Keeps the index with a change of one document (`before` the stored one, if any).
  void reindex(const std::string& kind, const std::string& id, const Json* before, const Json* after) {
    if (kind != kMessagesKind) return;
    if (before) unindexMessage(id, *before);
    if (after) indexMessage(id, *after);
  }
  ~Impl() {
    if (db) sqlite3_close(db);
  }
  void exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : "unknown";
      sqlite3_free(message);
      throw std::runtime_error("sqlite: " + text);
    }
  }
};

std::unique_ptr<SandboxStore> SandboxStore::open(const std::string& file, std::string* error) {
  std::unique_ptr<SandboxStore> store(new SandboxStore());
  store->impl_ = std::make_unique<Impl>();
  auto& impl = *store->impl_;
  try {
    // SQLite can hand back a handle even when opening fails; it carries the error text, and Impl's
    // destructor closes it.
    if (sqlite3_open(file.c_str(), &impl.db) != SQLITE_OK) {
      throw std::runtime_error("cannot open " + file + ": " + (impl.db ? sqlite3_errmsg(impl.db) : "no memory"));
    }
    sqlite3_busy_timeout(impl.db, 5000);
    impl.exec(kSchema);
    Statement rows(impl.db, "SELECT kind, id, body FROM docs");
    while (rows.step()) {
      // Parsed without exceptions: a body that is not JSON comes back discarded, and its row is
      // passed over but stays in the file.
      auto doc = Json::parse(rows.text(2), nullptr, false);
      if (doc.is_discarded()) continue;
      const std::string kind = rows.text(0), id = rows.text(1);
      // Indexed before the move below empties doc.
      impl.reindex(kind, id, nullptr, &doc);
      impl.docs[kind][id] = std::move(doc);
    }
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return nullptr;
  }
  return store;
}

SandboxStore::~SandboxStore() = default;

std::optional<Json> SandboxStore::get(const std::string& kind, const std::string& id) const {
  if (const Json* doc = find(kind, id)) return *doc;
  return std::nullopt;
}

const Json* SandboxStore::find(const std::string& kind, const std::string& id) const {
  auto k = impl_->docs.find(kind);
  if (k == impl_->docs.end()) return nullptr;
  auto d = k->second.find(id);
  return d == k->second.end() ? nullptr : &d->second;
}

const std::map<std::string, Json>& SandboxStore::all(const std::string& kind) const {
  // One shared empty map for unknown kinds, since the caller gets a reference that must outlive
  // this call.
  static const std::map<std::string, Json> none;
  auto k = impl_->docs.find(kind);
  return k == impl_->docs.end() ? none : k->second;
}

void SandboxStore::put(const std::string& kind, const std::string& id, const Json& doc) {
  // Counted before the write, so even a write that throws moves the count: a kept reply is dropped
  // needlessly rather than held too long.
  ++impl_->changes;
  // The file comes first: if dump or the statement throws, the maps and indexes have not been
  // touched.
  Statement(impl_->db, "INSERT OR REPLACE INTO docs(kind, id, body) VALUES(?, ?, ?)")
      .bind(1, kind)
      .bind(2, id)
      .bind(3, doc.dump())
      .step();
  // Creates the entry when there is none. It must keep its old value until reindex has read the
  // former class, time and key from it.
  auto& slot = impl_->docs[kind][id];
  // A new document starts as null, which no index holds.
  impl_->reindex(kind, id, slot.is_null() ? nullptr : &slot, &doc);
  slot = doc;
}

void SandboxStore::remove(const std::string& kind, const std::string& id) {
  ++impl_->changes;
  Statement(impl_->db, "DELETE FROM docs WHERE kind = ? AND id = ?").bind(1, kind).bind(2, id).step();
  // The kind's map stays after its last document goes, so kinds goes on listing it while the store
  // is open.
  auto& ofKind = impl_->docs[kind];
  if (auto found = ofKind.find(id); found != ofKind.end()) {
    impl_->reindex(kind, id, &found->second, nullptr);
    ofKind.erase(found);
  }
}

std::optional<Json> SandboxStore::messageOfKey(const std::string& writerId, const std::string& messageKey) const {
  if (writerId.empty() || messageKey.empty()) return std::nullopt;
  const auto found = impl_->messageByKey.find(writerId + '\n' + messageKey);
  if (found == impl_->messageByKey.end()) return std::nullopt;
  return get(kMessagesKind, found->second);
}

std::vector<const Json*> SandboxStore::classMessages(const std::string& classId, std::optional<std::int64_t> after,
                                                     std::optional<std::int64_t> before, std::size_t limit) const {
  std::vector<const Json*> found;
  auto index = impl_->messagesByClass.find(classId);
  if (index == impl_->messagesByClass.end()) return found;
  const auto& slots = index->second;
  const auto& messages = all(kMessagesKind);
  // The first slot older than `before`, then on towards the past.
  for (auto it = before ? slots.upper_bound(*before) : slots.begin(); it != slots.end() && found.size() < limit; ++it) {
    // Slots run from new to old, so the first one at or before `after` ends the walk. With
    // messages at 400, 300, 200 and 100, `before` 400 and `after` 100, the walk starts at 300,
    // takes 200 and stops at 100.
    if (after && it->at <= *after) break;
    if (auto doc = messages.find(it->id); doc != messages.end()) found.push_back(&doc->second);
  }
  return found;
}

std::size_t SandboxStore::count(const std::string& kind) const { return all(kind).size(); }

std::optional<std::string> SandboxStore::meta(const std::string& key) const {
  Statement s(impl_->db, "SELECT value FROM meta WHERE key = ?");
  s.bind(1, key);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

void SandboxStore::setMeta(const std::string& key, const std::string& value) {
  ++impl_->changes;
  Statement(impl_->db, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)").bind(1, key).bind(2, value).step();
}

void SandboxStore::putSession(const Session& session) {
  ++impl_->changes;
  Statement(impl_->db, "INSERT OR REPLACE INTO sessions(id, user_id, revoked) VALUES(?, ?, ?)")
      .bind(1, session.id)
      .bind(2, session.userId)
      .bind(3, std::int64_t{session.revoked ? 1 : 0})
      .step();
  impl_->sessions[session.id] = session;
}

std::optional<Session> SandboxStore::session(const std::string& id) const {
  if (auto known = impl_->sessions.find(id); known != impl_->sessions.end()) return known->second;
  Statement s(impl_->db, "SELECT id, user_id, revoked FROM sessions WHERE id = ?");
  s.bind(1, id);
  // An unknown id is not remembered, so the file is asked again next time.
  if (!s.step()) return std::nullopt;
  Session found{s.text(0), s.text(1), s.integer(2) != 0};
  impl_->sessions[id] = found;
  return found;
}

int SandboxStore::revokeSessions(const std::string& userId) {
  ++impl_->changes;
  // Only live rows are updated: of three sessions with one already revoked, the answer is 2.
  Statement(impl_->db, "UPDATE sessions SET revoked = 1 WHERE user_id = ? AND revoked = 0").bind(1, userId).step();
  // Touches memory only, so sqlite3_changes below still reports the UPDATE.
  for (auto& [id, session] : impl_->sessions)
    if (session.userId == userId) session.revoked = true;
  return sqlite3_changes(impl_->db);
}

int SandboxStore::codeCount(const std::string& phone, const std::string& day) const {
  Statement s(impl_->db, "SELECT count FROM codes WHERE phone = ? AND day = ?");
  s.bind(1, phone).bind(2, day);
  return s.step() ? static_cast<int>(s.integer(0)) : 0;
}

void SandboxStore::bumpCodeCount(const std::string& phone, const std::string& day) {
  ++impl_->changes;
  // One statement covers both cases: the first request of a phone and day inserts 1, the next
  // finds the primary key taken and makes it 2.
  Statement(impl_->db,
            "INSERT INTO codes(phone, day, count) VALUES(?, ?, 1) "
            "ON CONFLICT(phone, day) DO UPDATE SET count = count + 1")
      .bind(1, phone)
      .bind(2, day)
      .step();
}

void SandboxStore::addOutbox(OutboxEntry& entry) {
  ++impl_->changes;
  Statement(impl_->db,
            "INSERT INTO outbox(user_id, pkg_id, main_type, service_type, sub_type, from_id, group_id, body) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, entry.userId)
      .bind(2, static_cast<std::int64_t>(entry.pkgId))
      .bind(3, std::int64_t{entry.mainType})
      .bind(4, std::int64_t{entry.serviceType})
      .bind(5, std::int64_t{entry.subType})
      .bind(6, entry.fromId)
      .bind(7, entry.groupId)
      .bind(8, entry.body)
      .step();
  // Read before any other insert on this connection, as it reports the latest one.
  entry.seq = sqlite3_last_insert_rowid(impl_->db);
}

std::vector<OutboxEntry> SandboxStore::pendingOutbox(const std::string& userId) const {
  Statement s(impl_->db,
              "SELECT seq, user_id, pkg_id, main_type, service_type, sub_type, from_id, group_id, body FROM outbox "
              "WHERE user_id = ? ORDER BY seq");
  s.bind(1, userId);
  std::vector<OutboxEntry> out;
  // Reading takes nothing away; an entry stays until ackOutbox deletes it.
  while (s.step()) {
    OutboxEntry e;
    e.seq = s.integer(0);
    e.userId = s.text(1);
    e.pkgId = static_cast<std::uint64_t>(s.integer(2));
    e.mainType = static_cast<int>(s.integer(3));
    e.serviceType = static_cast<int>(s.integer(4));
    e.subType = static_cast<int>(s.integer(5));
    e.fromId = s.text(6);
    e.groupId = s.text(7);
    e.body = s.text(8);
    out.push_back(std::move(e));
  }
  return out;
}

bool SandboxStore::ackOutbox(const std::string& userId, std::uint64_t pkgId) {
  ++impl_->changes;
  Statement(impl_->db, "DELETE FROM outbox WHERE user_id = ? AND pkg_id = ?")
      .bind(1, userId)
      .bind(2, static_cast<std::int64_t>(pkgId))
      .step();
  // Counts the rows of the DELETE just run, so a repeated receipt for a package gives false.
  return sqlite3_changes(impl_->db) > 0;
}

void SandboxStore::begin() { impl_->exec("BEGIN"); }

void SandboxStore::commit() { impl_->exec("COMMIT"); }

void SandboxStore::rollback() {
  // Counts as a write, since values read from the file inside the transaction no longer hold after
  // it.
  ++impl_->changes;
  impl_->exec("ROLLBACK");
}

std::uint64_t SandboxStore::changes() const { return impl_->changes; }

std::vector<std::string> SandboxStore::kinds() const {
  std::vector<std::string> out;
  for (const auto& [kind, docs] : impl_->docs) out.push_back(kind);
  return out;
}

}  // namespace sandbox
