#pragma once
// A small key-value table store in one SQLite file. Every table has the layout
//   id TEXT NOT NULL (primary key), json TEXT NOT NULL, createdTime TEXT NOT NULL
// and holds one JSON text per id with the time of its last write (seconds since 1970). Operations are
// serialised by the store's own lock, so one store may be used from several threads.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvstore {

class KeyValueStore {
 public:
  struct Row {
    std::string json;
    std::string createdTime;  // as the column holds it (the decimal text of the seconds)
  };

  // A store of the file, opened (or created, with its folder and missing parents) at the first operation or
  // isOpen(), on the thread that asks first: making a store does no file work. A store that could not be opened
  // answers false / nothing to every operation; isOpen() tells.
  explicit KeyValueStore(const std::string& path);
  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  bool isOpen() const;
  const std::string& path() const { return path_; }

  // A table name is accepted only when it is not empty and holds no blank (it is written into the statements).
  static bool isValidTableName(const std::string& table);

  // CREATE TABLE IF NOT EXISTS with the layout above.
  bool createTable(const std::string& table);
  // The same for several tables in one transaction (one sync of the file instead of one per table); with an
  // invalid name or a failed statement none is created.
  bool createTables(const std::vector<std::string>& tables);
  // Defers createTables(tables) to the first of: createPendingTables(), or the next put, get or remove. Lets the
  // owner make the store on a thread that must not wait for a disk sync and create the tables from another.
  void createTablesBeforeFirstUse(std::vector<std::string> tables);
  bool createPendingTables();
  // REPLACE INTO: stores `json` under `id` with `createdTime` (seconds since 1970).
  bool put(const std::string& table, const std::string& id, const std::string& json, double createdTime);
  std::optional<Row> get(const std::string& table, const std::string& id) const;
  bool remove(const std::string& table, const std::string& id);
  void close();

 private:
  struct Impl;
  std::string path_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kvstore
