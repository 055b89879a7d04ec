// The dry run's memory file (dry_run.cpp): records appended in order and read back by offset,
// and an index that finds a name's latest record with eight bytes of memory per name. Private to
// the file-system layer.
#ifndef VANTORA_APP_FS_MEMORY_FILE_H
#define VANTORA_APP_FS_MEMORY_FILE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantora::fs_detail {

// Bytes appended one after another and read back by offset: in an anonymous memory file that the
// system may page out, written a piece at a time, or in memory from the first piece that file
// cannot take (none can be made, or it is full: a limit on file sizes).
class MemoryFile {
 public:
  MemoryFile() = default;
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::uint64_t size() const { return file_size_ + tail_.size(); }
  // Appends bytes and returns the offset they begin at.
  std::uint64_t append(std::string_view bytes);
  // Up to size bytes from offset, fewer where the bytes end (or cannot be read).
  std::string read(std::uint64_t offset, std::size_t size) const;

 private:
  // Whether the file takes the bytes: made when first asked, given up at its first failure.
  bool writing();
  // Moves the bytes held to the end of the file.
  void write_tail();

  bool tried_ = false;
  bool failed_ = false;
  int file_ = -1;
  std::uint64_t file_size_ = 0;
  std::string tail_;  // the bytes after the file's
};

// A record: a type and two flags of the caller's, a name and a text. In the file: the type, the
// two flags, the sizes of name and text (four bytes each, little-endian), the name, the text.
struct Record {
  static constexpr std::size_t kHeaderSize = 11;

  char type = 0;
  unsigned char kind = 0;
  bool flag = false;
  std::string_view name;
  std::string_view text;

  std::size_t size() const { return kHeaderSize + name.size() + text.size(); }
};

// The bytes of a record as the file holds them.
std::string encoded(const Record& record);

// Reads the records of a memory file: in order, a piece at a time, or one at an offset.
class RecordReader {
 public:
  // A scan of the whole file reads it in pieces of this size.
  static constexpr std::size_t kScanPiece = 64 * 1024;

  // piece: how much is read at once; 0 reads only what a record takes.
  RecordReader(const MemoryFile& file, std::size_t piece, std::uint64_t from = 0)
      : file_(file), piece_size_(piece), at_(from) {}

  // The record at offset, or nullopt where none can be read whole. Its name and text live until
  // the next call.
  std::optional<Record> record_at(std::uint64_t offset);
  // The next record in order, from the offset given at construction.
  std::optional<Record> next();

 private:
  // size bytes at offset, from the piece held, read again where it does not hold them all.
  std::string_view bytes(std::uint64_t offset, std::size_t size);

  const MemoryFile& file_;
  const std::size_t piece_size_;
  std::uint64_t at_ = 0;
  std::string piece_;
  std::uint64_t start_ = 0;
};

// For each name, where in a memory file its latest record lies: an open-addressed table of
// eight-byte slots, each a tag of the name's hash (top 24 bits) and the record's offset + 1
// (bottom 40; 0 is a free slot). A slot whose tag matches is checked against the name in its
// record. A slot's place follows from its tag alone, so the table grows without reading a name.
class NameIndex {
 public:
  // The offset of name's latest record, or nullopt when none was set.
  std::optional<std::uint64_t> find(std::string_view name, const MemoryFile& file) const;
  // Leads name to its record at offset, whose name is name.
  void set(std::string_view name, std::uint64_t offset, const MemoryFile& file);

 private:
  void grow();

  std::vector<std::uint64_t> slots_;
  std::size_t used_ = 0;
};

}  // namespace vantora::fs_detail

#endif  // VANTORA_APP_FS_MEMORY_FILE_H
