#pragma once
// The system's SQLite for the platform's stores (objectstore, kvstore), loaded when the first store file is opened
// rather than with the program: the library resolves every one of its symbols when it is loaded, which cost each
// start more than a millisecond before its first frame, while no store is opened before that frame.
//
// Private to the platform modules that keep their data in SQLite: its types and constants are SQLite's own; its
// functions have SQLite's names without the "sqlite3_" prefix (sqlite::step for sqlite3_step). Call load() before
// anything else (a store's opening does); once it answered true, the functions may be called from any thread.
#include <sqlite3.h>

#include <string>

namespace sqlite {

// Loads the library once per process (thread-safe). False when it cannot be loaded (or lacks a function used
// here), with `why` saying so; the functions below must then not be called.
bool load(std::string* why = nullptr);

#define KOLUMTA_SQLITE_FUNCTIONS(X)                                                                               \
  X(open_v2) X(close) X(close_v2) X(busy_timeout) X(errmsg) X(extended_errcode) X(exec) X(prepare_v2) X(prepare_v3) \
  X(step) X(reset) X(finalize) X(clear_bindings) X(bind_int) X(bind_int64) X(bind_double) X(bind_text) X(bind_null) \
  X(column_text) X(column_bytes) X(column_int64) X(column_double) X(column_type) X(last_insert_rowid) X(blob_open)   \
  X(blob_bytes) X(blob_read) X(blob_close) X(db_release_memory) X(db_status)

// The library's functions, as load() found them.
struct Functions {
#define KOLUMTA_SQLITE_MEMBER(name) decltype(&::sqlite3_##name) name = nullptr;
  KOLUMTA_SQLITE_FUNCTIONS(KOLUMTA_SQLITE_MEMBER)
#undef KOLUMTA_SQLITE_MEMBER
};

namespace detail {
extern Functions loaded;
}

#define KOLUMTA_SQLITE_FORWARD(name)                  \
  template <class... Args>                            \
  inline auto name(Args... args) {                    \
    return detail::loaded.name(args...);              \
  }
KOLUMTA_SQLITE_FUNCTIONS(KOLUMTA_SQLITE_FORWARD)
#undef KOLUMTA_SQLITE_FORWARD

}  // namespace sqlite
