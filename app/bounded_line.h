// Lines of any length held in bounded memory.
//
// Every reader of a line looks at a bounded part of it: the record reader trims each field of
// blanks and keeps its first 255 bytes, the tendency's first byte and the rest of the line's
// first 255 bytes, and it finds the fields by their separators; the pending file's tendency
// column is compared with "nil"; the store's count line is read as digits. A line longer than
// kWholeLineLimit is held in its bounded form: a line of at most a few tens of kilobytes that
// every one of these readers takes exactly as it takes the whole line. Shorter lines are held
// as they are.
#ifndef VANTORA_APP_BOUNDED_LINE_H
#define VANTORA_APP_BOUNDED_LINE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace vantora {

// Turns a line, fed in pieces of any size, into its bounded form. A byte is kept while a reading
// of the line (with or without its date field) still looks at it: the blanks before a field, its
// first 255 bytes, then up to its first non-blank byte (which shows that the field goes on past
// its cut), and every separator the reading consumes. A run of blanks longer than 256 loses its
// extra blanks; any longer stretch that no reading looks at becomes one "x", so that no
// separator and no '",' appears that the line did not have. A line of digits only keeps its
// value as a number: its leading zeros up to 256 and the 256 digits after them.
class LineReducer {
 public:
  LineReducer();
  void feed(std::string_view piece);
  // The bounded form of everything fed; the reducer starts afresh.
  std::string take();

  // One way of reading the line: with the date field first, or from the condition field.
  struct Reading {
    int field = 0;              // the field in line order: 0 date, 1 condition, 2..15, 16 the rest
    int phase = 0;              // where the byte falls in its field (see bounded_line.cpp)
    std::size_t body = 0;       // bytes of the field after its leading blanks
    bool quote_before = false;  // in the condition: the byte before was '"'
  };

 private:
  bool wanted(char c);
  void keep(char c);
  void skip_unseen(std::string_view piece, std::size_t& at);
  void count_digits(std::string_view piece);

  Reading dated_;
  Reading undated_;
  std::size_t blank_run_ = 0;  // blanks in a row just before the next byte
  std::size_t gap_ = 0;        // bytes dropped since the last kept one
  char last_dropped_ = 0;
  std::string kept_;
  // The line so far as a number: digits only, its leading zeros and the digits after them.
  bool digits_only_ = true;
  std::size_t leading_zeros_ = 0;
  std::string significant_;
};

// The bounded form of a whole line, however long (the form BoundedLine keeps past its limit).
std::string reduced_line(std::string_view line);

// A line read in pieces: whole up to kWholeLineLimit bytes, in its bounded form beyond.
class BoundedLine {
 public:
  static constexpr std::size_t kWholeLineLimit = 64 * 1024;

  void append(std::string_view piece);
  // The line as held; the object is empty afterwards.
  std::string take();

 private:
  std::string whole_;
  bool reducing_ = false;
  LineReducer reducer_;
};

}  // namespace vantora

#endif  // VANTORA_APP_BOUNDED_LINE_H
