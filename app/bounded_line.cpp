#include "bounded_line.h"

#include <algorithm>

#include "record.h"

namespace vantora {

namespace {

// A record field keeps its first kFieldLimit bytes (record.h); the rest of the line, its first
// kFieldLimit bytes untrimmed.
// A run of blanks of this length reaches past any field's cut wherever it starts, so the blanks
// after it change no reading.
constexpr std::size_t kBlankRunLimit = kFieldLimit + 1;
// Stands for a stretch that no reading looks at: not a blank, a digit, a separator or a quote.
constexpr char kGapMark = 'x';

// The record's columns, as the reduction numbers its fields.
constexpr int kConditionField = static_cast<int>(kConditionColumn);
constexpr int kRestField = static_cast<int>(kLastColumn);

// Where a byte falls in its field.
enum Phase : int {
  kLeadingBlanks,  // blanks before the field's first other byte: trimmed away, all kept
  kBody,           // the first 255 bytes after them: what the field can hold
  kReach,          // blanks after the cut, kept up to the first non-blank, which shows the field
                   // goes on (trimming then cannot shorten it below its cut)
  kDone,           // nothing more of this field is looked at
};

void next_field(LineReducer::Reading& r) {
  ++r.field;
  r.phase = kLeadingBlanks;
  r.body = 0;
  r.quote_before = false;
}

// Advances one reading over byte c; true when the reading looks at c.
bool step(LineReducer::Reading& r, char c) {
  if (r.field == kRestField) {
    // The rest of the line is stored untrimmed: only its first bytes count.
    if (r.body < kFieldLimit) {
      ++r.body;
      return true;
    }
    return false;
  }
  if (r.field == kConditionField) {
    // The condition ends at the first '",'; its commas are part of it.
    if (c == ',' && r.quote_before) {
      next_field(r);
      return true;
    }
    r.quote_before = c == '"';
  } else if (c == ',') {
    next_field(r);
    return true;
  }
  switch (r.phase) {
    case kLeadingBlanks:
      if (c == ' ')
        return true;
      r.phase = kBody;
      [[fallthrough]];
    case kBody:
      if (++r.body == kFieldLimit)
        r.phase = kReach;
      return true;
    case kReach:
      if (c != ' ')
        r.phase = kDone;
      return true;
    default:
      return false;
  }
}

// The reading looks at nothing before its next separator.
bool waiting_for_separator(const LineReducer::Reading& r) {
  return r.field == kRestField ? r.body >= kFieldLimit : r.phase == kDone;
}

// The reading looks at nothing more of the line.
bool finished(const LineReducer::Reading& r) {
  return r.field == kRestField && r.body >= kFieldLimit;
}

}  // namespace

LineReducer::LineReducer() {
  undated_.field = kConditionField;
}

bool LineReducer::wanted(char c) {
  const bool by_dated = step(dated_, c);
  const bool by_undated = step(undated_, c);
  return by_dated || by_undated;
}

void LineReducer::keep(char c) {
  if (gap_ > 0) {
    kept_ += kGapMark;
    // A '"' just before a separator may close the condition: it stays where it was.
    if (c == ',' && last_dropped_ == '"')
      kept_ += '"';
    gap_ = 0;
  }
  kept_ += c;
}

void LineReducer::skip_unseen(std::string_view piece, std::size_t& at) {
  std::size_t end = piece.size();
  if (!finished(dated_) || !finished(undated_))
    end = std::min(piece.find(',', at), piece.size());
  if (end == at)
    return;
  gap_ += end - at;
  last_dropped_ = piece[end - 1];
  for (Reading* r : {&dated_, &undated_}) {
    if (r->field == kConditionField)
      r->quote_before = last_dropped_ == '"';
  }
  blank_run_ = 0;
  at = end;
}

void LineReducer::count_digits(std::string_view piece) {
  if (!digits_only_)
    return;
  for (const char c : piece) {
    if (c < '0' || c > '9') {
      digits_only_ = false;
      significant_.clear();
      return;
    }
    if (significant_.empty() && c == '0')
      ++leading_zeros_;
    else if (significant_.size() < kBlankRunLimit)
      significant_ += c;
  }
}

void LineReducer::feed(std::string_view piece) {
  count_digits(piece);
  std::size_t at = 0;
  while (at < piece.size()) {
    // Stretches that no reading looks at are passed over in one step.
    if (waiting_for_separator(dated_) && waiting_for_separator(undated_)) {
      skip_unseen(piece, at);
      if (at == piece.size())
        return;
    }
    const char c = piece[at++];
    if (c == ' ') {
      if (blank_run_ == kBlankRunLimit)
        continue;
      ++blank_run_;
    } else {
      blank_run_ = 0;
    }
    if (wanted(c)) {
      keep(c);
    } else {
      ++gap_;
      last_dropped_ = c;
    }
  }
}

std::string LineReducer::take() {
  std::string line;
  if (digits_only_) {
    line.assign(std::min(leading_zeros_, kBlankRunLimit), '0');
    line += significant_;
  } else {
    line = std::move(kept_);
    // A dropped end still tells a count reader that the line holds more than digits.
    if (gap_ > 0)
      line += kGapMark;
  }
  *this = LineReducer();
  return line;
}

std::string reduced_line(std::string_view line) {
  LineReducer reducer;
  reducer.feed(line);
  return reducer.take();
}

void BoundedLine::append(std::string_view piece) {
  if (!reducing_) {
    if (whole_.size() + piece.size() <= kWholeLineLimit) {
      whole_.append(piece);
      return;
    }
    reducing_ = true;
    reducer_.feed(whole_);
    std::string().swap(whole_);
  }
  reducer_.feed(piece);
}

std::string BoundedLine::take() {
  if (reducing_) {
    reducing_ = false;
    return reducer_.take();
  }
  std::string line = std::move(whole_);
  whole_.clear();
  return line;
}

}  // namespace vantora
