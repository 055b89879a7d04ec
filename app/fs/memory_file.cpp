/*
 * Keeps records in an append-only run of bytes and finds the latest one of a name through a hash
 * table of offsets. The offset append returns for an encoded record is what NameIndex::set stores,
 * and what find gives back for RecordReader::record_at to decode. Offsets run through the file's
 * bytes and on into the tail held in memory, so they stay good when the tail moves to the file.
 * The index holds no names: find and set read them back from the MemoryFile passed in, which must
 * be the one the offsets came from.
 */
#include "fs/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantora::fs_detail {

namespace {

constexpr std::size_t kWritePiece = 64 * 1024;

void put_size(std::string& bytes, std::size_t size) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes += static_cast<char>((size >> shift) & 0xff);
}

// Needs at least four bytes. The cast to unsigned char keeps a byte of 0x80 or more from being
// sign-extended over the higher ones.
std::size_t get_size(std::string_view bytes) {
  std::size_t size = 0;
  for (int i = 0; i < 4; ++i)
    size |= std::size_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return size;
}

// An offset is stored plus one, so the largest that fits below the tag is 2^40 - 2.
constexpr int kOffsetBits = 40;

// The top bits of a 64-bit hash of the name, whatever the width of size_t: std::hash gives only
// 32 bits on a 32-bit system, which would leave every tag 0 and every search a walk of the whole
// table. FNV-1a, then a multiply that carries its low bits into the top ones.
std::uint64_t tag_of(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return (hash * 0x9e3779b97f4a7c15u) >> kOffsetBits;
}

// A tag's first slot. A table of more than 2^24 slots puts every tag in its first 2^24.
std::size_t home(std::uint64_t tag, std::size_t slots) {
  // The mask stands in for a remainder only because the number of slots is a power of two, which
  // grow keeps.
  return static_cast<std::size_t>(tag) & (slots - 1);
}

// Only for a slot in use: a free slot, 0, would wrap round to the largest offset.
std::uint64_t offset_of(std::uint64_t slot) {
  return (slot & ((std::uint64_t{1} << kOffsetBits) - 1)) - 1;
}

// A piece of 0 reads the header and then just this record, not 64 KiB for each name compared.
bool names_record(std::uint64_t offset, std::string_view name, const MemoryFile& file) {
  RecordReader reader(file, 0);
  const std::optional<Record> record = reader.record_at(offset);
  return record && record->name == name;
}

}  // namespace

MemoryFile::~MemoryFile() {
  if (file_ >= 0)
    ::close(file_);
}

std::uint64_t MemoryFile::append(std::string_view bytes) {
  const std::uint64_t offset = size();
  tail_.append(bytes);
  // The size is tested first, so no memory file is made until a whole piece is held.
  if (tail_.size() >= kWritePiece && writing())
    write_tail();
  return offset;
}

std::string MemoryFile::read(std::uint64_t offset, std::size_t size) const {
  std::string bytes;
  if (offset < file_size_) {
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, file_size_ - offset)));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pread(file_, bytes.data() + done, bytes.size() - done,
                                static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    // The tail follows only when the file's part came whole; after a short read its bytes would
    // stand at the wrong offsets. With 100 bytes in the file, a read of 30 from 90 takes 10 from
    // the file and 20 from the tail.
    if (done < size && offset + done == file_size_)
      bytes += std::string_view(tail_).substr(0, size - done);
    return bytes;
  }
  const std::uint64_t at = offset - file_size_;
  if (at < tail_.size())
    bytes = std::string_view(tail_).substr(static_cast<std::size_t>(at), size);
  return bytes;
}

bool MemoryFile::writing() {
  if (!tried_) {
    tried_ = true;
    file_ = ::memfd_create("vantora-dry-run", MFD_CLOEXEC);
  }
  return file_ >= 0 && !failed_;
}

// What a failed write left in the file lies past file_size_ and is never read; the bytes stay
// held, and so do all that follow.
void MemoryFile::write_tail() {
  std::size_t done = 0;
  while (done < tail_.size()) {
    const ssize_t n = ::pwrite(file_, tail_.data() + done, tail_.size() - done,
                               static_cast<off_t>(file_size_ + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      failed_ = true;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
  // Both change together and only after the last byte is written, so size() and every offset given
  // out stay the same.
  file_size_ += tail_.size();
  tail_.clear();
}

// The order and widths here are what record_at relies on: sizes at 3 and 7, the name at 11.
std::string encoded(const Record& record) {
  std::string bytes;
  bytes.reserve(record.size());
  bytes += record.type;
  bytes += static_cast<char>(record.kind);
  bytes += static_cast<char>(record.flag ? 1 : 0);
  put_size(bytes, record.name.size());
  put_size(bytes, record.text.size());
  bytes.append(record.name);
  bytes.append(record.text);
  return bytes;
}

std::optional<Record> RecordReader::record_at(std::uint64_t offset) {
  const std::string_view header = bytes(offset, Record::kHeaderSize);
  if (header.size() < Record::kHeaderSize)
    return std::nullopt;
  // Both sizes are taken out before the next call of bytes, which may replace the piece that
  // header points into.
  const std::size_t name_size = get_size(header.substr(3));
  const std::size_t text_size = get_size(header.substr(7));
  const std::size_t size = Record::kHeaderSize + name_size + text_size;
  const std::string_view whole = bytes(offset, size);
  if (whole.size() < size)
    return std::nullopt;
  Record record;
  record.type = whole[0];
  record.kind = static_cast<unsigned char>(whole[1]);
  record.flag = whole[2] != 0;
  record.name = whole.substr(Record::kHeaderSize, name_size);
  record.text = whole.substr(Record::kHeaderSize + name_size, text_size);
  return record;
}

std::optional<Record> RecordReader::next() {
  std::optional<Record> record = record_at(at_);
  // At the end, or where a record cannot be read whole, the place stays, so a later call tries the
  // same offset again.
  if (record)
    at_ += record->size();
  return record;
}

std::string_view RecordReader::bytes(std::uint64_t offset, std::size_t size) {
  // A record that crosses the end of the piece is read again from its own start: with 65536 bytes
  // held from 0, a header at 65530 ends at 65541 and starts a new piece at 65530.
  if (offset < start_ || offset + size > start_ + piece_.size()) {
    piece_ = file_.read(offset, std::max(size, piece_size_));
    start_ = offset;
  }
  return std::string_view(piece_).substr(static_cast<std::size_t>(offset - start_), size);
}

std::optional<std::uint64_t> NameIndex::find(std::string_view name, const MemoryFile& file) const {
  if (slots_.empty())
    return std::nullopt;
  const std::uint64_t tag = tag_of(name);
  // The table always has a free slot, which ends every search.
  for (std::size_t at = home(tag, slots_.size());; at = (at + 1) & (slots_.size() - 1)) {
    const std::uint64_t slot = slots_[at];
    if (slot == 0)
      return std::nullopt;
    // The tag is compared first, so a record is read only for a likely match.
    if ((slot >> kOffsetBits) == tag && names_record(offset_of(slot), name, file))
      return offset_of(slot);
  }
}

// A name already there has its slot overwritten and used_ stays. Growing comes before the search,
// since it moves the slots: of 64, 51 may be used, and the next call makes it 128.
void NameIndex::set(std::string_view name, std::uint64_t offset, const MemoryFile& file) {
  // At most four slots in five are used.
  if ((used_ + 1) * 5 > slots_.size() * 4)
    grow();
  const std::uint64_t tag = tag_of(name);
  std::size_t at = home(tag, slots_.size());
  for (;; at = (at + 1) & (slots_.size() - 1)) {
    const std::uint64_t slot = slots_[at];
    if (slot == 0) {
      ++used_;
      break;
    }
    if ((slot >> kOffsetBits) == tag && names_record(offset_of(slot), name, file))
      break;
  }
  slots_[at] = (tag << kOffsetBits) | (offset + 1);
}

void NameIndex::grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
  for (const std::uint64_t slot : old) {
    if (slot == 0)
      continue;
    std::size_t at = home(slot >> kOffsetBits, slots_.size());
    while (slots_[at] != 0)
      at = (at + 1) & (slots_.size() - 1);
    slots_[at] = slot;
  }
}

}  // namespace vantora::fs_detail
