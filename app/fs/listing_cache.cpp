/*
 * Fills, stamps and serves a listing kept in two parallel vectors, where one index in names_ and
 * types_ is one entry. The order is start, add for each name, then hold; until hold has run,
 * answer refuses.
 */
#include "fs/listing_cache.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/internal.h"

namespace vantora::fs_detail {

void ListingCache::start() {
  held_ = false;
  names_.clear();
  types_.clear();
}

void ListingCache::add(std::string_view name, unsigned char type) {
  names_.emplace_back(name);
  types_.push_back(type);
}

void ListingCache::hold(dev_t device, ino_t inode) {
  held_ = true;
  device_ = device;
  inode_ = inode;
  changes_ = changes_made();
}

bool ListingCache::answer(const NamePattern& pattern, bool use_up, std::vector<std::string>& names,
                          std::vector<unsigned char>* types) {
  struct stat here {};
  if (!held_ || changes_ != changes_made() || !covers(pattern) || ::stat(".", &here) != 0 ||
      here.st_dev != device_ || here.st_ino != inode_)
    return false;
  // Dropped before any name is moved out, so an exception midway cannot leave a half-emptied
  // listing held.
  held_ = !use_up;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (!pattern.matches(names_[i]))
      continue;
    // A listing used up gives its names away.
    if (use_up)
      names.push_back(std::move(names_[i]));
    else
      names.push_back(names_[i]);
    if (types != nullptr)
      types->push_back(types_[i]);
  }
  if (use_up)
    start();
  // True even when no name matched: an empty result is an answer, and false alone sends the caller
  // to the directory.
  return true;
}

ListingCache& listing_cache() {
  static ListingCache cache;
  return cache;
}

}  // namespace vantora::fs_detail
