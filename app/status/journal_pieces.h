// A journal read by the journal's reader a piece at a time: a month of records read back whole
// takes about three times the file's bytes, so the status hands the reader a few hundred
// kilobytes of whole lines at a time, each after the journal's header, and keeps only what each
// piece tells. The pieces together tell what one reading of the whole would.
#ifndef VANTORA_APP_STATUS_JOURNAL_PIECES_H
#define VANTORA_APP_STATUS_JOURNAL_PIECES_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "fs/io_status.h"
#include "journal_read.h"

namespace vantora::status {

// Each piece read by read_journal_text. Its line numbers (records', damaged lines') are the
// file's; damage is told once (the header's, in the first piece); torn_tail is the last piece's
// alone, and a piece's last line that fails its check with lines after it is damage. A header of
// another format or version ends the reading at the first piece, as it ends the reader's.
using JournalPiece = std::function<void(JournalReading& piece)>;

constexpr std::size_t kJournalPieceBytes = 256 * 1024;

void read_journal_text_in_pieces(std::string_view text, std::size_t piece_bytes,
                                 const JournalPiece& take);

// The journal name of the working directory, read by read_journal_file (with its refusals) and
// then in pieces; each piece is named name.
IoStatus read_journal_in_pieces(const std::string& name, const JournalPiece& take);

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_JOURNAL_PIECES_H
