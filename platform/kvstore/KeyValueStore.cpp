#include "platform/kvstore/KeyValueStore.h"

#include "platform/sqlite/Sqlite.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

namespace kvstore {

struct KeyValueStore::Impl {
  mutable std::mutex mutex;
  std::string path;
  sqlite3* db = nullptr;
  bool tried = false;  // the file was opened (or failed to open, or the store was closed): never again
  std::vector<std::string> pendingTables;  // see createTablesBeforeFirstUse

  // Opens the file at the first use (the lock is held), so that making a store costs no file work on the
  // thread that makes it. False when it could not be opened or the store was closed.
  bool open() {
    if (tried) return db != nullptr;
    tried = true;
    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (std::string why; !sqlite::load(&why)) {
      std::fprintf(stderr, "kvstore: cannot open %s: %s\n", path.c_str(), why.c_str());
      return false;
    }
    if (sqlite::open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "kvstore: cannot open %s\n", path.c_str());
      sqlite::close(db);
      db = nullptr;
      return false;
    }
    // Several stores may share the file (one per owner, on different threads): a write that meets another's
    // transaction waits for it instead of failing.
    sqlite::busy_timeout(db, 5000);
    return true;
  }

  // CREATE TABLE IF NOT EXISTS for each table, all in one transaction.
  bool create(const std::vector<std::string>& tables) {
    if (!run("BEGIN", {}, std::nullopt, nullptr)) return false;
    for (const auto& table : tables) {
      if (!run("CREATE TABLE IF NOT EXISTS " + table +
                   " ( id TEXT NOT NULL, json TEXT NOT NULL, createdTime TEXT NOT NULL, PRIMARY KEY(id)) ",
               {}, std::nullopt, nullptr)) {
        run("ROLLBACK", {}, std::nullopt, nullptr);
        return false;
      }
    }
    if (run("COMMIT", {}, std::nullopt, nullptr)) return true;
    run("ROLLBACK", {}, std::nullopt, nullptr);
    return false;
  }

  // Creates the deferred tables (the lock is held). They stay pending while the store is closed or failing.
  bool createPending() {
    if (pendingTables.empty()) return true;
    if (!create(pendingTables)) return false;
    pendingTables.clear();
    return true;
  }

  // Prepares, binds and runs one statement; `row` (when given) receives the first result row's two columns.
  bool run(const std::string& sql, const std::vector<std::string>& texts, std::optional<double> real,
           std::optional<Row>* row) {
    if (!open()) return false;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite::prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "kvstore: %s: %s\n", sql.c_str(), sqlite::errmsg(db));
      return false;
    }
    int index = 1;
    for (const auto& t : texts) sqlite::bind_text(stmt, index++, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    if (real) sqlite::bind_double(stmt, index++, *real);
    int rc = sqlite::step(stmt);
    bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    if (row && rc == SQLITE_ROW) {
      auto column = [&](int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite::column_text(stmt, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite::column_bytes(stmt, i))) : std::string();
      };
      *row = Row{column(0), column(1)};
    }
    if (!ok) std::fprintf(stderr, "kvstore: %s: %s\n", sql.c_str(), sqlite::errmsg(db));
    sqlite::finalize(stmt);
    return ok;
  }
};

KeyValueStore::KeyValueStore(const std::string& path) : path_(path), impl_(std::make_unique<Impl>()) {
  impl_->path = path;
}

KeyValueStore::~KeyValueStore() { close(); }

bool KeyValueStore::isOpen() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->open();
}

void KeyValueStore::close() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->db) sqlite::close(impl_->db);
  impl_->db = nullptr;
  impl_->tried = true;
}

bool KeyValueStore::isValidTableName(const std::string& table) {
  return !table.empty() && table.find(' ') == std::string::npos;
}

bool KeyValueStore::createTable(const std::string& table) { return createTables({table}); }

bool KeyValueStore::createTables(const std::vector<std::string>& tables) {
  for (const auto& table : tables)
    if (!isValidTableName(table)) return false;
  std::lock_guard lock(impl_->mutex);
  return impl_->create(tables);
}

void KeyValueStore::createTablesBeforeFirstUse(std::vector<std::string> tables) {
  std::erase_if(tables, [](const std::string& t) { return !isValidTableName(t); });
  std::lock_guard lock(impl_->mutex);
  impl_->pendingTables.insert(impl_->pendingTables.end(), tables.begin(), tables.end());
}

bool KeyValueStore::createPendingTables() {
  std::lock_guard lock(impl_->mutex);
  return impl_->createPending();
}

bool KeyValueStore::put(const std::string& table, const std::string& id, const std::string& json, double createdTime) {
  if (!isValidTableName(table)) return false;
  std::lock_guard lock(impl_->mutex);
  impl_->createPending();
  return impl_->run("REPLACE INTO " + table + " (id, json, createdTime) values (?, ?, ?)", {id, json}, createdTime,
                    nullptr);
}

std::optional<KeyValueStore::Row> KeyValueStore::get(const std::string& table, const std::string& id) const {
  if (!isValidTableName(table)) return std::nullopt;
  std::lock_guard lock(impl_->mutex);
  impl_->createPending();
  std::optional<Row> row;
  impl_->run("SELECT json, createdTime from " + table + " where id = ? Limit 1", {id}, std::nullopt, &row);
  return row;
}

bool KeyValueStore::remove(const std::string& table, const std::string& id) {
  if (!isValidTableName(table)) return false;
  std::lock_guard lock(impl_->mutex);
  impl_->createPending();
  return impl_->run("DELETE from " + table + " where id = ?", {id}, std::nullopt, nullptr);
}

}  // namespace kvstore
