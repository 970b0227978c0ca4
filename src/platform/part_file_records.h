// Notes of the named part files that saves (saved_files.h) make in the
// person's folders, so that a save killed before its part file got its final
// name does not leave that file behind for good.
//
// A save that must give its bytes a hidden name before they reach the chosen
// one writes a record first, into a private folder of the program's own
// (`<cache folder>/<identifier>/saves`): the folder it saves into (path,
// device and inode) and the part file's name, then the part file's device
// and inode once it exists. The record is locked while its save runs and
// removed when the save ends, whatever the outcome. `remove_abandoned_part_files`
// (run by every save) takes each record that nobody holds and removes the
// part file it names, but only when the folder and the file are still the
// ones recorded: a file of the same name that another program or the person
// put there stays. A record without the file's identity (the save was killed
// between creating the file and noting it) lets only an empty file of this
// account go, which is all the save had made by then.
//
// Recording is a help, never a condition: without a cache folder a save
// goes on unrecorded. Thread-safe: each record belongs to one save; records
// of saves running at the same time (threads or processes) are told apart
// by their locks.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/descriptor.h"

namespace orvex::platform {

// How a part file's name begins: hidden, and unlike any name the person
// would choose. Only files of such names are ever removed from a record.
inline constexpr std::string_view kPartFilePrefix = ".quarno-orvex-download-";

class PartFileRecord {
 public:
  // A new locked record, or an inactive one when the program has no
  // private cache folder to keep it in.
  static PartFileRecord begin();

  PartFileRecord(PartFileRecord&&) noexcept = default;
  PartFileRecord& operator=(PartFileRecord&&) = delete;
  PartFileRecord(const PartFileRecord&) = delete;
  PartFileRecord& operator=(const PartFileRecord&) = delete;
  // Removes the record: the part file is gone or has its final name.
  ~PartFileRecord();

  // Notes that the part file `name` is about to appear in the open folder
  // `folder` (reached by `folder_path`); `file` is its identity once it
  // exists, else null. Each call replaces what the record said before.
  void note(const std::filesystem::path& folder_path, int folder, const std::string& name,
            const struct stat* file);

 private:
  PartFileRecord() = default;
  PartFileRecord(Descriptor records, std::string name, Descriptor record)
      : records_(std::move(records)), name_(std::move(name)), record_(std::move(record)) {}

  Descriptor records_;  // the folder of records
  std::string name_;    // this record's name in it
  Descriptor record_;   // open and locked while the save runs
};

// Removes the part files of saves that ended without removing their
// records (killed), and those records. Failures are not reported: a record
// whose part file could not be looked at or removed stays for the next
// call, and one that is done with but could not be removed names a file
// that is gone or not the save's, which the next call sees.
void remove_abandoned_part_files();

}  // namespace orvex::platform
