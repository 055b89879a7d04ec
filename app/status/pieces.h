// Reports made a piece at a time (a station, a problem, a metric's sample), handed on in chunks
// of a few tens of kilobytes: the memory stays bounded whatever the number of stations, and the
// writes are few.
#ifndef VANTORA_APP_STATUS_PIECES_H
#define VANTORA_APP_STATUS_PIECES_H

#include <cstddef>
#include <string>

#include "fs/writing.h"

namespace vantora::status {

// The size a chunk reaches before it is handed on (one piece may take it past).
constexpr std::size_t kChunkBytes = 32 * 1024;

// The pieces of small, gathered into chunks of at least kChunkBytes but the last; the same bytes
// in the same order.
ContentPieces gathered(ContentPieces small);

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_PIECES_H
