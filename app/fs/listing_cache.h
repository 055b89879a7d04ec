// The listing of the working directory that the lock's sweep read, kept for the listings that
// follow, and the filter that chooses the names it keeps. Private to the file-system layer.
#ifndef VANTORA_APP_FS_LISTING_CACHE_H
#define VANTORA_APP_FS_LISTING_CACHE_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "file_names.h"

namespace vantora::fs_detail {

using vantora::NamePattern;

// The names ending in ".tx", and the hidden names, that the sweep saw when the lock was taken,
// in listing order, and the directory they were read from. The run's listings take them instead
// of reading the directory a second time, which costs tens of milliseconds in a directory of a
// year's handled files.
//
// It answers only while it still shows the directory: asked in the directory it was read from,
// with no change made through this layer since, and for a pattern all of whose names it kept.
// Otherwise it refuses, and the listing reads the directory.
//
// A listing of hidden entries leaves it for the listings that follow: the names asked for there
// (the claims of pending readings) are made only by a run that holds the lock. The listing of
// waiting files uses it up. So while a run changes nothing, the sweep's one read of the
// directory serves the claims' listings and the listing of waiting files, and these show the
// directory as it was when the lock was taken; an observation another program writes after
// that is found by the next listing, which reads the directory again, as it would be had it come
// just after the listing. (The pending file is never listed: it is looked for at every file.)
class ListingCache {
 public:
  // The names the sweep keeps: every name a listing of waiting files (".tx") or of hidden
  // entries (".") can ask for.
  static bool keeps(std::string_view name) {
    return name.ends_with(kWaitingSuffix) || name.starts_with(".");
  }

  // Drops what was kept; the sweep then adds each name it keeps.
  void start();
  void add(std::string_view name, unsigned char type);
  // The names added since start are the listing of the directory (device, inode) as it is now.
  void hold(dev_t device, ino_t inode);

  // The kept names that match pattern, with their d_type, when the cache can answer; use_up
  // drops the listing once it has answered.
  bool answer(const NamePattern& pattern, bool use_up, std::vector<std::string>& names,
              std::vector<unsigned char>* types);

 private:
  // Every name that matches pattern is one the sweep keeps.
  static bool covers(const NamePattern& pattern) {
    return pattern.suffix.ends_with(kWaitingSuffix) || pattern.prefix.starts_with(".");
  }

  bool held_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::uint64_t changes_ = 0;  // the layer's count of changes when the listing was read
  std::vector<std::string> names_;
  std::vector<unsigned char> types_;  // each name's d_type
};

// The one cache, which the sweep fills and the listings read.
ListingCache& listing_cache();

}  // namespace vantora::fs_detail

#endif  // VANTORA_APP_FS_LISTING_CACHE_H
