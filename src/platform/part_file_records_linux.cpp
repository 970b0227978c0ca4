#include "platform/part_file_records.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/file_calls.h"
#include "platform/folders.h"
#include "platform/private_files.h"
#include "util/app_config.h"
#include "util/tokens.h"

namespace orvex::platform {
namespace {

constexpr std::string_view kRecordPrefix = "save-";
constexpr size_t kRandomCharacters = 12;
constexpr int kNameAttempts = 8;
// A record holds four numbers, a name of ours and one folder path.
constexpr size_t kLargestRecord = 64 * 1024;

// What one record says.
struct Recorded {
  dev_t folder_dev = 0;
  ino_t folder_ino = 0;
  std::optional<std::pair<dev_t, ino_t>> file;
  std::string name;
  std::string folder_path;
};

// `<cache folder>/<identifier>/saves`, made for the owner only and reached
// without following a link below the cache folder.
Descriptor open_records_folder() {
  const auto cache = user_cache_folder();
  if (!cache) return Descriptor();
  const auto config = nlohmann::json::parse(APP_CONFIG_JSON, nullptr, false);
  const std::string identifier = config.is_object() ? config.value("identifier", "") : "";
  if (identifier.empty()) return Descriptor();
  auto folder = PrivateFolder::open(*cache, std::filesystem::path(identifier) / "saves");
  if (!folder) return Descriptor();
  return Descriptor(file_calls().fcntl(folder->fd(), F_DUPFD_CLOEXEC, 0));
}

// "<folder dev> <folder ino> <file dev> <file ino> <name>\n<folder path>\0",
// with "-" for the file's numbers while it does not exist. The closing NUL
// marks a record written to its end.
std::string record_text(const struct stat& folder, const struct stat* file, const std::string& name,
                        const std::filesystem::path& folder_path) {
  std::string text = std::to_string(folder.st_dev) + ' ' + std::to_string(folder.st_ino) + ' ';
  text += file ? std::to_string(file->st_dev) + ' ' + std::to_string(file->st_ino) : std::string("- -");
  text += ' ' + name + '\n' + folder_path.string();
  text += '\0';
  return text;
}

template <class Number>
bool read_number(std::string_view& text, Number& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (error != std::errc() || end == text.data() + text.size() || *end != ' ') return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()) + 1);
  return true;
}

std::optional<Recorded> parse_record(std::string_view text) {
  const size_t end = text.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  text = text.substr(0, end);
  Recorded r;
  if (!read_number(text, r.folder_dev) || !read_number(text, r.folder_ino)) return std::nullopt;
  if (text.starts_with("- - ")) {
    text.remove_prefix(4);
  } else {
    std::pair<dev_t, ino_t> file;
    if (!read_number(text, file.first) || !read_number(text, file.second)) return std::nullopt;
    r.file = file;
  }
  const size_t line_end = text.find('\n');
  if (line_end == std::string_view::npos) return std::nullopt;
  r.name = std::string(text.substr(0, line_end));
  r.folder_path = std::string(text.substr(line_end + 1));
  // Only a part file's name, and only inside the recorded folder.
  if (!r.name.starts_with(kPartFilePrefix) || r.name.find('/') != std::string::npos || r.folder_path.empty())
    return std::nullopt;
  return r;
}

// Removes the recorded part file when the folder at the recorded path and
// the file of the recorded name in it are still the ones the save made.
// Between the check and the removal only someone who may write to that
// folder can swap the name, and such a one could remove the file anyway.
// Answers whether the record is done with: the file is gone or is not the
// save's. Any other failure keeps the record for a later sweep, as the
// file may still be the save's and nothing else would ever remove it.
bool remove_part_file(const Recorded& r) {
  const FileCalls& calls = file_calls();
  const auto absent = [] { return errno == ENOENT || errno == ENOTDIR; };
  Descriptor folder(calls.open(r.folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!folder.valid()) return absent();
  struct stat folder_info {}, file {};
  if (calls.fstat(folder.get(), &folder_info) != 0) return false;
  if (folder_info.st_dev != r.folder_dev || folder_info.st_ino != r.folder_ino) return true;
  if (calls.fstatat(folder.get(), r.name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) return absent();
  if (!S_ISREG(file.st_mode) || file.st_uid != ::geteuid()) return true;
  const bool ours = r.file ? file.st_dev == r.file->first && file.st_ino == r.file->second
                           : file.st_size == 0 && file.st_nlink == 1;
  return !ours || calls.unlinkat(folder.get(), r.name.c_str(), 0) == 0 || errno == ENOENT;
}

// What the record holds, or nothing when it could not be read.
std::optional<std::string> read_record(int fd) {
  std::string text(kLargestRecord, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = file_calls().pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text;
}

}  // namespace

PartFileRecord PartFileRecord::begin() {
  Descriptor records = open_records_folder();
  if (!records.valid()) return {};
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = std::string(kRecordPrefix) + tokens::new_random_token().substr(0, kRandomCharacters);
    Descriptor record(
        file_calls().openat(records.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!record.valid()) {
      if (errno == EEXIST) continue;
      return {};
    }
    if (file_calls().flock(record.get(), LOCK_EX) != 0) {
      file_calls().unlinkat(records.get(), name.c_str(), 0);
      return {};
    }
    // A cleaner that found the new, still empty record before this lock
    // has removed it; the next name is tried then.
    struct stat info {};
    if (file_calls().fstat(record.get(), &info) == 0 && info.st_nlink > 0)
      return PartFileRecord(std::move(records), std::move(name), std::move(record));
  }
  return {};
}

PartFileRecord::~PartFileRecord() {
  // Removed while still locked, so that no cleaner acts on it meanwhile.
  if (record_.valid()) file_calls().unlinkat(records_.get(), name_.c_str(), 0);
}

void PartFileRecord::note(const std::filesystem::path& folder_path, int folder, const std::string& name,
                          const struct stat* file) {
  struct stat folder_info {};
  if (!record_.valid() || file_calls().fstat(folder, &folder_info) != 0) return;
  const std::string text = record_text(folder_info, file, name, folder_path);
  // A record cut short by a kill lacks its closing NUL and is ignored; a
  // longer earlier text left behind the NUL is never read.
  if (file_calls().pwrite(record_.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    (void)file_calls().ftruncate(record_.get(), 0);
    return;
  }
  (void)file_calls().ftruncate(record_.get(), static_cast<off_t>(text.size()));
}

void remove_abandoned_part_files() {
  Descriptor records = open_records_folder();
  if (!records.valid()) return;
  const int listing = file_calls().fcntl(records.get(), F_DUPFD_CLOEXEC, 0);
  DIR* entries = listing >= 0 ? file_calls().fdopendir(listing) : nullptr;
  if (!entries) {
    if (listing >= 0) file_calls().close(listing);
    return;
  }
  while (const dirent* entry = file_calls().readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(kRecordPrefix)) continue;
    Descriptor record(file_calls().openat(records.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0));
    // A record still locked belongs to a save that runs now.
    if (!record.valid() || file_calls().flock(record.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat info {};
    if (file_calls().fstat(record.get(), &info) != 0 || info.st_nlink == 0 || !S_ISREG(info.st_mode)) continue;
    const auto text = read_record(record.get());
    if (!text) continue;
    // A record cut short names nothing that can be told to be the save's.
    if (const auto recorded = parse_record(*text); recorded && !remove_part_file(*recorded)) continue;
    file_calls().unlinkat(records.get(), entry->d_name, 0);
  }
  file_calls().closedir(entries);
}

}  // namespace orvex::platform
