#pragma once
// The teacher's class list as its reply arrives: on a first load, while the home shows no list, its rows come up
// before a long reply has ended.
//
// Invariant, for what it hands to its screen:
// - the rows handed on (`Screen::add`) are always the reply's records read so far, in the reply's order from its
//   first: none until the first rows are ready (below), then every record as it is read;
// - once the reply has ended whole and valid, they are every record of the whole reply, and that list, and only
//   that, goes to `Screen::install`;
// - a reply that fails (cut, reset, bad text, past the limit, a list of another type) keeps nothing: the rows handed on
//   are taken back (`Screen::drop`), its records are let go and nothing is installed; the same when the load gives
//   way to another (`failed`). A reply that the api reads again whole at its end (HttpServerSource::ListSink's
//   `dropped`) takes its rows back too and starts again from its first record.
//
// The first rows wait for a screenful of records (or for the reply's end, when it has fewer) and for their read
// states, looked up as their records come, so that they are drawn with them; once they have shown, the records after
// them are made compact as they are read (a row needs the class's name, school and counts; the member lists stay
// deflated), so that a long list's texts are never all held together.
//
// Threads: the reply's entries become records on the api's reply queue (where the first rows' read states are asked
// for as well) and reach the main thread in the reply's order, the batches that came meanwhile in one task; the
// answers and everything else, the screen's calls included, happen on the main thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/HttpServerSource.h"
#include "store/KLTClass.h"
#include "store/KLTReadEntity.h"

class KLTClassListArrival : public std::enable_shared_from_this<KLTClassListArrival> {
 public:
  using Records = std::vector<KLTClassEntityPtr>;
  using Reads = std::unordered_map<std::string, KLTReadEntityPtr>;

  struct Screen {
    // Rows for `records`, after the `from` rows handed on before (0: the rows start anew). `reads`, with the first
    // rows: their read states by class id.
    std::function<void(const Records& records, std::size_t from, Reads reads)> add;
    // The rows handed on are no reply's.
    std::function<void()> drop;
    // The reply ended whole and valid: every record of it, in order, once its rows have all been handed on.
    std::function<void(Records whole)> install;
  };

  // The read states of the first `firstRows` records (a screenful) are looked up for `userId`.
  static std::shared_ptr<KLTClassListArrival> make(std::optional<std::string> userId, std::size_t firstRows,
                                                   Screen screen);

  // Where the api hands the reply's entries as they arrive; any thread may hold it.
  HttpServerSource::ListSink sink();
  // The reply has ended whole and valid (every entry of it came to the sink before).
  void ended();
  // The reply failed, or its load gave way to another: nothing more is handed on, and rows handed on are taken back.
  void failed();

  KLTClassListArrival(std::optional<std::string> userId, std::size_t firstRows, Screen screen);
  ~KLTClassListArrival();

 private:
  struct Inbox;
  enum class State { Arriving, Ended, Over };
  // The next records of the reply, in its order, and the read-state look-ups started for them.
  void arrive(Records records, int lookUps);
  // The reply is read again from its first record.
  void restart();
  void readsIn(const Reads& found);
  // Hands on what the invariant allows; installs once the reply has ended and every row is handed on.
  void handOn();
  void takeBack();

  std::optional<std::string> userId_;
  std::size_t firstRows_;
  Screen screen_;
  State state_ = State::Arriving;
  Records records_;          // the reply's records read so far
  std::size_t handed_ = 0;   // of them, those handed on as rows: 0 or all
  int readsPending_ = 0;     // read-state look-ups under way
  Reads reads_;              // the first rows' read states, until they are handed on
  std::shared_ptr<Inbox> inbox_;  // what the reply queue hands to the main thread
};
