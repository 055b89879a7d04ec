/*
 * Joins small pieces into larger chunks, each made on demand.
 */
#include "status/pieces.h"

#include <utility>

namespace vantora::status {

ContentPieces gathered(ContentPieces small) {
  return [small = std::move(small), next = std::string()](std::string& chunk) mutable {
    chunk.clear();
    // After the last chunk small is asked again, so it must keep returning false.
    while (chunk.size() < kChunkBytes && small(next))
      chunk += next;
    return !chunk.empty();
  };
}

}  // namespace vantora::status
