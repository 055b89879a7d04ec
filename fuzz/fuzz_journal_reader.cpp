// The journal's reader on arbitrary bytes.
//
// The input, as a JSON string written by the journal's writer, reads back as the same bytes. As a
// journal's text it is read without fault; every record read is written again and reads back to
// the same line, and every line the reader took as a record is sound. The input sealed as one
// line is read the same way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "journal_read.h"
#include "json_text.h"
#include "json_value.h"

namespace {

using namespace vantora;

void check_reading(const JournalReading& reading) {
  FUZZ_CHECK(reading.records.size() == reading.record_lines.size());
  FUZZ_CHECK(reading.records.size() == reading.stored_lines.size());
  for (std::size_t i = 0; i < reading.records.size(); ++i) {
    FUZZ_CHECK(journal_line_sound(reading.stored_lines[i]));
    std::string line;
    append_journal_line(line, reading.records[i]);
    JournalRecord again;
    FUZZ_CHECK(parse_journal_record(std::string_view(line).substr(0, line.size() - 1), again));
    std::string line_again;
    append_journal_line(line_again, again);
    FUZZ_CHECK(line_again == line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  JsonValue value;
  FUZZ_CHECK(parse_json(json_string(input), value));
  FUZZ_CHECK(value.is(JsonValue::Kind::kString) && value.text == input);

  check_reading(read_journal_text(input, true));

  std::string sealed(input.substr(0, input.find('\n')));
  seal_journal_line(sealed);
  check_reading(read_journal_text(journal_header_line("CTO", "202701") + sealed, true));
  return 0;
}
