#include "fault_vfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace orvex::testing {

namespace {

constexpr std::string_view kShmSuffix = "-shm";

// The bytes a change is about to overwrite, within what was durable.
struct PreImage {
  int64_t offset = 0;
  std::string bytes;
};

// What a file held at its last sync: its size then, and the pre-images of
// every change since, oldest first. Undoing them newest first and cutting
// the file to that size gives the synced content back.
struct Unsynced {
  int64_t synced_size = 0;
  std::vector<PreImage> undo;
};

int error_of(FileOp op) {
  switch (op) {
    case FileOp::Write: return SQLITE_IOERR_WRITE;
    case FileOp::Sync: return SQLITE_IOERR_FSYNC;
    case FileOp::Truncate: return SQLITE_IOERR_TRUNCATE;
    case FileOp::Lock: return SQLITE_IOERR_LOCK;
  }
  return SQLITE_IOERR;
}

}  // namespace

struct FaultVfs::State {
  sqlite3_vfs vfs{};
  sqlite3_vfs* real = nullptr;
  sqlite3_io_methods methods{};

  std::mutex mutex;
  FileFilter files;
  std::array<int64_t, 4> counts{};
  int64_t change_count = 0;
  bool fired = false;

  bool fault_armed = false;
  FileOp fault_op = FileOp::Write;
  int64_t fault_nth = 0;
  int fault_error = SQLITE_IOERR;
  bool fault_persistent = false;

  bool tracking = false;
  int64_t cut_nth = 0;
  bool power_off = false;
  std::map<std::string, Unsynced> unsynced;
  std::set<std::string> databases;

  // The error that this call must answer, or SQLITE_OK. Called with the
  // mutex held.
  int decide(FileOp op, const char* name) {
    if (power_off && op != FileOp::Lock) return error_of(op);
    if (files && !files(name ? name : "")) return SQLITE_OK;
    const int64_t seen = ++counts[static_cast<size_t>(op)];
    if (op != FileOp::Lock) ++change_count;
    if (fault_armed && op == fault_op && (seen == fault_nth || (fault_persistent && seen > fault_nth))) {
      fired = true;
      return fault_error;
    }
    if (cut_nth > 0 && op != FileOp::Lock && change_count == cut_nth) {
      power_off = true;
      fired = true;
      return error_of(op);
    }
    return SQLITE_OK;
  }

  void restart_counts() {
    counts = {};
    change_count = 0;
    fired = false;
  }
};

namespace {

using State = FaultVfs::State;

// The file SQLite holds: ours in front, the wrapped VFS's right behind it.
struct FaultFile {
  sqlite3_file base;
  State* state;
  const char* name;  // SQLite keeps it valid until xClose
  sqlite3_file* real;
};
// The wrapped file starts right behind, so it must stay aligned.
static_assert(sizeof(FaultFile) % alignof(std::max_align_t) == 0);

FaultFile* of(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file); }
sqlite3_file* real_of(sqlite3_file* file) { return of(file)->real; }
const sqlite3_io_methods* real_methods(sqlite3_file* file) { return real_of(file)->pMethods; }

// Remembers what [offset, offset+length) holds now, as far as it was
// durable, before a change overwrites or cuts it. Mutex held.
void remember(FaultFile* file, int64_t offset, int64_t length) {
  State& state = *file->state;
  if (!state.tracking || !file->name) return;
  sqlite3_int64 size = 0;
  if (file->real->pMethods->xFileSize(file->real, &size) != SQLITE_OK) return;
  auto& unsynced = state.unsynced.try_emplace(file->name, Unsynced{size, {}}).first->second;
  const int64_t end = std::min({offset + length, unsynced.synced_size, static_cast<int64_t>(size)});
  if (offset >= end) return;  // beyond what was durable: cut off anyway
  PreImage pre{offset, std::string(static_cast<size_t>(end - offset), '\0')};
  if (file->real->pMethods->xRead(file->real, pre.bytes.data(), static_cast<int>(pre.bytes.size()), offset) !=
      SQLITE_OK)
    std::abort();  // the model would be wrong from here on
  unsynced.undo.push_back(std::move(pre));
}

int file_close(sqlite3_file* file) {
  const int rc = real_methods(file)->xClose(real_of(file));
  file->pMethods = nullptr;
  return rc;
}

int file_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return real_methods(file)->xRead(real_of(file), buffer, amount, offset);
}

int file_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  State& state = *of(file)->state;
  std::lock_guard lock(state.mutex);
  if (const int rc = state.decide(FileOp::Write, of(file)->name); rc != SQLITE_OK) {
    // A disk that fills up takes the first part of the write, as the unix
    // VFS reports a short write.
    if (rc == SQLITE_FULL && !state.power_off) {
      remember(of(file), offset, amount / 2);
      (void)real_methods(file)->xWrite(real_of(file), buffer, amount / 2, offset);
    }
    return rc;
  }
  remember(of(file), offset, amount);
  return real_methods(file)->xWrite(real_of(file), buffer, amount, offset);
}

int file_truncate(sqlite3_file* file, sqlite3_int64 size) {
  State& state = *of(file)->state;
  std::lock_guard lock(state.mutex);
  if (const int rc = state.decide(FileOp::Truncate, of(file)->name); rc != SQLITE_OK) return rc;
  remember(of(file), size, INT64_MAX - size);
  return real_methods(file)->xTruncate(real_of(file), size);
}

// What a sync makes durable is this VFS's own model, which a power cut
// undoes; the test's real disk never loses power, so the sync itself is
// not passed on (it would only slow the loops down).
int file_sync(sqlite3_file* file, int) {
  State& state = *of(file)->state;
  std::lock_guard lock(state.mutex);
  if (const int rc = state.decide(FileOp::Sync, of(file)->name); rc != SQLITE_OK) return rc;
  if (of(file)->name) state.unsynced.erase(of(file)->name);
  return SQLITE_OK;
}

int file_size(sqlite3_file* file, sqlite3_int64* size) {
  return real_methods(file)->xFileSize(real_of(file), size);
}

int file_lock(sqlite3_file* file, int level) {
  State& state = *of(file)->state;
  {
    std::lock_guard lock(state.mutex);
    if (const int rc = state.decide(FileOp::Lock, of(file)->name); rc != SQLITE_OK) return rc;
  }
  return real_methods(file)->xLock(real_of(file), level);
}

int file_unlock(sqlite3_file* file, int level) { return real_methods(file)->xUnlock(real_of(file), level); }

int file_check_reserved(sqlite3_file* file, int* out) {
  return real_methods(file)->xCheckReservedLock(real_of(file), out);
}

int file_control(sqlite3_file* file, int op, void* arg) {
  return real_methods(file)->xFileControl(real_of(file), op, arg);
}

int file_sector_size(sqlite3_file* file) { return real_methods(file)->xSectorSize(real_of(file)); }

int file_device(sqlite3_file* file) { return real_methods(file)->xDeviceCharacteristics(real_of(file)); }

int file_shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  return real_methods(file)->xShmMap(real_of(file), page, size, extend, out);
}

int file_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
  return real_methods(file)->xShmLock(real_of(file), offset, n, flags);
}

void file_shm_barrier(sqlite3_file* file) { real_methods(file)->xShmBarrier(real_of(file)); }

int file_shm_unmap(sqlite3_file* file, int delete_flag) {
  return real_methods(file)->xShmUnmap(real_of(file), delete_flag);
}

int file_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  return real_methods(file)->xFetch(real_of(file), offset, amount, out);
}

int file_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  return real_methods(file)->xUnfetch(real_of(file), offset, page);
}

State* state_of(sqlite3_vfs* vfs) { return static_cast<State*>(vfs->pAppData); }
sqlite3_vfs* real_vfs(sqlite3_vfs* vfs) { return state_of(vfs)->real; }

int vfs_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  State* state = state_of(vfs);
  FaultFile* wrapped = of(file);
  wrapped->base.pMethods = nullptr;
  wrapped->state = state;
  wrapped->name = name;
  wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
  const int rc = state->real->xOpen(state->real, name, wrapped->real, flags, out_flags);
  if (wrapped->real->pMethods == nullptr) return rc;
  wrapped->base.pMethods = &state->methods;
  if (name && (flags & SQLITE_OPEN_MAIN_DB)) {
    std::lock_guard lock(state->mutex);
    if (state->tracking) state->databases.insert(name);
  }
  return rc;
}

int vfs_delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  State* state = state_of(vfs);
  std::lock_guard lock(state->mutex);
  if (state->power_off) return SQLITE_IOERR_DELETE;
  const int rc = state->real->xDelete(state->real, name, sync_dir);
  if (rc == SQLITE_OK) state->unsynced.erase(name);
  return rc;
}

int vfs_access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return real_vfs(vfs)->xAccess(real_vfs(vfs), name, flags, out);
}
int vfs_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return real_vfs(vfs)->xFullPathname(real_vfs(vfs), name, size, out);
}
void* vfs_dl_open(sqlite3_vfs* vfs, const char* name) { return real_vfs(vfs)->xDlOpen(real_vfs(vfs), name); }
void vfs_dl_error(sqlite3_vfs* vfs, int size, char* out) { real_vfs(vfs)->xDlError(real_vfs(vfs), size, out); }
void (*vfs_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return real_vfs(vfs)->xDlSym(real_vfs(vfs), handle, symbol);
}
void vfs_dl_close(sqlite3_vfs* vfs, void* handle) { real_vfs(vfs)->xDlClose(real_vfs(vfs), handle); }
int vfs_randomness(sqlite3_vfs* vfs, int size, char* out) {
  return real_vfs(vfs)->xRandomness(real_vfs(vfs), size, out);
}
int vfs_sleep(sqlite3_vfs* vfs, int microseconds) { return real_vfs(vfs)->xSleep(real_vfs(vfs), microseconds); }
int vfs_current_time(sqlite3_vfs* vfs, double* out) { return real_vfs(vfs)->xCurrentTime(real_vfs(vfs), out); }
int vfs_last_error(sqlite3_vfs* vfs, int size, char* out) {
  return real_vfs(vfs)->xGetLastError(real_vfs(vfs), size, out);
}
int vfs_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out) {
  return real_vfs(vfs)->xCurrentTimeInt64(real_vfs(vfs), out);
}

// Puts the file at `path` back to its synced content; a file that is gone
// stays gone. With `keep` some overwrites stay, as a disk may have carried
// out any of the writes it was given since the last sync, in any order.
void undo_unsynced(const std::string& path, const Unsynced& unsynced, const std::function<bool()>& keep) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  for (auto pre = unsynced.undo.rbegin(); pre != unsynced.undo.rend(); ++pre) {
    if (keep && keep()) continue;
    if (::pwrite(fd, pre->bytes.data(), pre->bytes.size(), pre->offset) != static_cast<ssize_t>(pre->bytes.size()))
      std::abort();
  }
  if (::ftruncate(fd, unsynced.synced_size) != 0) std::abort();
  ::close(fd);
}

}  // namespace

FaultVfs::FaultVfs() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.real = sqlite3_vfs_find(nullptr);
  s.vfs = *s.real;
  s.vfs.iVersion = std::min(s.real->iVersion, 3);
  s.vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + s.real->szOsFile;
  s.vfs.pNext = nullptr;
  s.vfs.zName = "orvex-faults";
  s.vfs.pAppData = &s;
  s.vfs.xOpen = vfs_open;
  s.vfs.xDelete = vfs_delete;
  s.vfs.xAccess = vfs_access;
  s.vfs.xFullPathname = vfs_full_pathname;
  s.vfs.xDlOpen = vfs_dl_open;
  s.vfs.xDlError = vfs_dl_error;
  s.vfs.xDlSym = vfs_dl_sym;
  s.vfs.xDlClose = vfs_dl_close;
  s.vfs.xRandomness = vfs_randomness;
  s.vfs.xSleep = vfs_sleep;
  s.vfs.xCurrentTime = vfs_current_time;
  s.vfs.xGetLastError = vfs_last_error;
  s.vfs.xCurrentTimeInt64 = vfs_current_time_int64;
  // The system-call overrides are the unix VFS's own test hooks; nothing
  // here uses them.
  s.vfs.xSetSystemCall = nullptr;
  s.vfs.xGetSystemCall = nullptr;
  s.vfs.xNextSystemCall = nullptr;

  s.methods.iVersion = 3;
  s.methods.xClose = file_close;
  s.methods.xRead = file_read;
  s.methods.xWrite = file_write;
  s.methods.xTruncate = file_truncate;
  s.methods.xSync = file_sync;
  s.methods.xFileSize = file_size;
  s.methods.xLock = file_lock;
  s.methods.xUnlock = file_unlock;
  s.methods.xCheckReservedLock = file_check_reserved;
  s.methods.xFileControl = file_control;
  s.methods.xSectorSize = file_sector_size;
  s.methods.xDeviceCharacteristics = file_device;
  s.methods.xShmMap = file_shm_map;
  s.methods.xShmLock = file_shm_lock;
  s.methods.xShmBarrier = file_shm_barrier;
  s.methods.xShmUnmap = file_shm_unmap;
  s.methods.xFetch = file_fetch;
  s.methods.xUnfetch = file_unfetch;

  if (sqlite3_vfs_register(&s.vfs, 1) != SQLITE_OK) std::abort();
}

FaultVfs::~FaultVfs() {
  sqlite3_vfs_unregister(&state_->vfs);
  sqlite3_vfs_register(state_->real, 1);
}

void FaultVfs::fail(FileOp op, int64_t nth, int error, bool persistent, FileFilter files) {
  std::lock_guard lock(state_->mutex);
  state_->restart_counts();
  state_->files = std::move(files);
  state_->fault_armed = true;
  state_->fault_op = op;
  state_->fault_nth = nth;
  state_->fault_error = error;
  state_->fault_persistent = persistent;
}

void FaultVfs::cut_power_at(int64_t nth, FileFilter files) {
  std::lock_guard lock(state_->mutex);
  state_->restart_counts();
  state_->files = std::move(files);
  state_->fault_armed = false;
  state_->tracking = true;
  state_->cut_nth = nth;
  state_->power_off = false;
  state_->unsynced.clear();
  state_->databases.clear();
}

void FaultVfs::restore_power(uint64_t keep_seed) {
  std::lock_guard lock(state_->mutex);
  std::function<bool()> keep;
  if (keep_seed != 0) {
    // xorshift64: the same choices for the same seed on every run.
    keep = [x = keep_seed]() mutable {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      return (x & 1) != 0;
    };
  }
  for (const auto& [path, unsynced] : state_->unsynced) undo_unsynced(path, unsynced, keep);
  for (const auto& database : state_->databases) ::unlink((database + std::string(kShmSuffix)).c_str());
  state_->unsynced.clear();
  state_->databases.clear();
  state_->tracking = false;
  state_->cut_nth = 0;
  state_->power_off = false;
}

void FaultVfs::disarm() {
  std::lock_guard lock(state_->mutex);
  state_->fault_armed = false;
  state_->cut_nth = 0;
}

bool FaultVfs::fired() const {
  std::lock_guard lock(state_->mutex);
  return state_->fired;
}

int64_t FaultVfs::count(FileOp op) const {
  std::lock_guard lock(state_->mutex);
  return state_->counts[static_cast<size_t>(op)];
}

int64_t FaultVfs::changes() const {
  std::lock_guard lock(state_->mutex);
  return state_->change_count;
}

}  // namespace orvex::testing
