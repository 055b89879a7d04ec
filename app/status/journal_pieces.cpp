#include "status/journal_pieces.h"

#include <algorithm>

#include "fs/journal_file.h"

namespace vantora::status {

void read_journal_text_in_pieces(std::string_view text, std::size_t piece_bytes,
                                 const JournalPiece& take) {
  const std::string_view header = text.substr(0, text.find('\n') + 1);  // "" without a feed
  std::string composed;
  std::size_t at = 0;
  std::size_t lines_before = 0;  // the file's lines before the piece
  for (bool first = true; first || at < text.size(); first = false) {
    // Whole lines to the first line feed at or past piece_bytes; the rest of the text at its end.
    std::size_t end = text.size();
    if (text.size() - at > piece_bytes) {
      const std::size_t feed = text.find('\n', at + std::max<std::size_t>(piece_bytes, 1) - 1);
      if (feed != std::string_view::npos)
        end = feed + 1;
    }
    const std::string_view piece = text.substr(at, end - at);
    const bool last = end == text.size();
    // A later piece is read after the header: its line k is the file's line k - 1 + lines_before.
    JournalReading reading;
    std::size_t shift = 0;
    if (first) {
      reading = read_journal_text(piece);
    } else {
      composed.assign(header);
      composed += piece;
      reading = read_journal_text(composed);
      shift = lines_before - 1;
    }
    const std::size_t feeds =
        static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
    std::vector<std::size_t> damaged;
    for (const std::size_t line : reading.damaged) {
      if (first || line > 1)
        damaged.push_back(line + shift);
    }
    // The piece's last line, the reader's torn tail, has lines after it in the file: damage.
    if (!last && reading.torn_tail) {
      damaged.push_back(lines_before + feeds);
      reading.torn_tail = false;
    }
    reading.damaged = std::move(damaged);
    for (std::size_t& line : reading.record_lines)
      line += shift;
    take(reading);
    if (first && !reading.header_sound && reading.damaged.empty() && !reading.torn_tail)
      return;  // another format or version: the reader reads no further
    lines_before += feeds;
    at = end;
  }
}

IoStatus read_journal_in_pieces(const std::string& name, const JournalPiece& take) {
  std::string bytes;
  const IoStatus read = read_journal_file(name, bytes);
  if (!read)
    return read;
  read_journal_text_in_pieces(bytes, kJournalPieceBytes, [&](JournalReading& piece) {
    piece.name = name;
    take(piece);
  });
  return read;
}

}  // namespace vantora::status
