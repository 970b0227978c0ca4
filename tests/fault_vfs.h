// A SQLite VFS for tests that makes file operations fail on purpose.
//
// While a `FaultVfs` lives it is SQLite's default VFS, wrapping the one
// that was the default before (unix), so every connection the program
// opens goes through it without being told: the workspace file, its
// write-ahead log, the temporary backup copies, the target of VACUUM INTO
// and the pages that an online backup writes. Unarmed it passes calls on
// (all but xSync, below) and counts them.
//
// Two kinds of trouble, after SQLite's own I/O-error and crash tests and
// LevelDB's fault-injection test (durability is this VFS's own model, so
// xSync is counted but never reaches the real disk):
// - `fail`: the Nth xWrite, xSync, xTruncate or xLock on the chosen files
//   answers the given error code (SQLITE_IOERR_*, SQLITE_FULL), once or
//   from then on; a write that finds the disk full writes half of its
//   bytes first, as a short write does;
// - `cut_power_at`: from the Nth write, sync or truncate on, the disk is
//   gone (every change of any file fails); `restore_power` then puts every
//   file back to what its last xSync made durable, as a machine that lost
//   power and started again would find it, or keeps some overwrites of
//   the last moments (a disk may have carried out any of the writes it was
//   given, in any order) while dropping every unsynced growth of a file.
//   Creating and deleting files count as durable at once (the model of a
//   journalling file system); the shared-memory index (-shm) is dropped,
//   as SQLite rebuilds it.
//
// Thread-safe: SQLite may call it from any thread (the restore checks a
// copy on two); the test's own calls may come from one thread only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvex::testing {

enum class FileOp { Write, Sync, Truncate, Lock };

// Which files a fault or a power cut counts: the path SQLite opened ("" for
// its nameless temporary files). None: every file.
using FileFilter = std::function<bool(std::string_view path)>;

class FaultVfs {
 public:
  FaultVfs();
  ~FaultVfs();
  FaultVfs(const FaultVfs&) = delete;
  FaultVfs& operator=(const FaultVfs&) = delete;

  // From now on the `nth` (1-based) call of `op` on a file that `files`
  // accepts answers `error`; with `persistent`, every later one too.
  // Restarts the counts.
  void fail(FileOp op, int64_t nth, int error, bool persistent, FileFilter files = {});

  // From now on every file's content counts as durable as it stands, and
  // what is changed without a following xSync is remembered so that a
  // power cut can drop it. The `nth` (1-based) write, sync or truncate on
  // a file that `files` accepts, and every change after it, fails: the
  // power is off. 0: the power stays on. Restarts the counts.
  void cut_power_at(int64_t nth, FileFilter files = {});

  // Every file back to its last synced content; the power is on again and
  // nothing more is remembered. A `keep_seed` other than 0 keeps some of
  // the unsynced overwrites, chosen by the seed. Call only when no
  // connection is open.
  void restore_power(uint64_t keep_seed = 0);

  // Back to passing everything on; the counts are kept.
  void disarm();

  // Whether the armed fault or the power cut has happened.
  bool fired() const;

  // Calls of `op` on the chosen files since the last `fail` or
  // `cut_power_at`, and of the three that change a file together.
  int64_t count(FileOp op) const;
  int64_t changes() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace orvex::testing
