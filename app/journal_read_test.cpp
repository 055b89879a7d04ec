// The journal read back: every record reads back as it was written, a journal's lines are told
// sound, damaged or torn, and a file's latest record is the one that counts.
#include "journal_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_value.h"
#include "test_support.h"

namespace vantora {
namespace {

using test_support::ScopedChdir;
using test_support::ScratchDir;

// A record that a test then changes where it needs to. Its raw bytes are kept whole: size equals
// the length of head, which is 28 (18 for the quoted time, 8 for ",nil,236" and 2 for CR LF).
// RefusesWhatNoWriterWrites looks for that 28 in the written line, so a change to head here must
// be carried over there.
JournalRecord base(const std::string& type, const std::string& file) {
  JournalRecord r;
  r.type = type;
  r.time = "2027-01-04T15:05:00Z";
  r.file = file;
  r.output = file + "t";
  r.raw.head = "\"2019-01-02 10:00\",nil,236\r\n";
  r.raw.size = r.raw.head.size();
  r.outcome = "written";
  r.line = "\"2019-01-02 10:00\",215,236";
  r.preference = "O";
  return r;
}

// Records of every type and every member's forms: nulls and values, groups, changes of each
// cause, pending readings, a replay's supersedes, capture actions, bytes that are not UTF-8.
std::vector<JournalRecord> sample_records() {
  // The tests below pick records by index: 0 is the full process record, 2 the inject-only one, 5
  // the replay of record 0's file. New samples belong at the end, or those indexes shift.
  std::vector<JournalRecord> records;
  JournalRecord p = base("process", "CTO-Observations0105.tx");
  p.donor = "YOW";
  p.donor_line = "\"2019-01-02 09:55:00\",215,1013";
  p.donor_lag = 5;
  p.instructions = "Te M, BP, RH C=80";
  // The three groups cover a result of true, of none and of false.
  p.groups = {{"Te", "M", "", true, "215"},
              {"BP", "", "", std::nullopt, "1013"},
              {"RH", "C", "80", false, "64"}};
  p.has_pending = true;
  p.pending_line = "\"2019-01-02 10:00\",,,\"Fog\"";
  p.pending_claim = ".CTO-Observations0105.tx.kelpending";
  // RTE stands here twice, first filled from the donor and last emptied again, so the order of the
  // changes and repeated names must both survive the reading.
  p.changes = {{"RTE", "nil", "215", "donor", "", "Te", "M", {}},
               {"RDP", "12", "13", "recomputed", "", "", "", {"RTE", "RRH"}},
               {"RCO", "Sunny", "Fog", "manual", "", "", "", {}},
               {"RWC", "3", "", "emptied", "recomputed", "", "", {"RTE", "RWN"}},
               {"RTE", "215", "", "emptied", "donor", "Te", "M", {}}};
  records.push_back(p);

  // Copied from p, so what is not reset below stays filled: the donor is still named while its
  // line is null.
  JournalRecord lag = p;
  lag.donor_lag = -90;  // a donor reading newer than the observation
  lag.has_pending = false;
  lag.changes.clear();
  lag.groups.clear();
  lag.skipped = "no donor reading";
  lag.donor_line.reset();
  records.push_back(lag);

  JournalRecord inject = base("inject-only", "CTO-Observations0106.tx");
  inject.skipped = "inject-only";
  records.push_back(inject);

  // Bytes as a station may send them: not UTF-8, controls, quotes and backslashes, CR LF.
  JournalRecord odd = base("process", "CTO-Observations\xff\x1b[2J\".tx");
  odd.output = odd.file + "t";
  // Quotes, a backslash, a tab, C0 and DEL, CSI in UTF-8, a euro sign, an emoji, an encoded
  // surrogate (not UTF-8), CR LF, a NUL, and a sequence cut short at the end.
  odd.raw.head =
      std::string("\"d\\\"\t\x01\x7f\xc2\x9b\xe2\x82\xac\xf0\x9f\x98\x80\xed\xa0\x80\r\n") +
      std::string(1, '\0') + "\xc3";
  // More bytes than head keeps, so this is the sample of a file cut for the journal, and it
  // carries a cut_crc. A record with nothing cut must have none, as RefusesWhatNoWriterWrites
  // checks.
  odd.raw.size = odd.raw.head.size() + 70000;
  odd.raw.cut_crc = 0x0a1b2c3d;
  // Ends in a backslash, which must be escaped or it would swallow the closing quote of the JSON
  // string.
  odd.line = "\x80\xfe tail\\";
  odd.donor = "Y\xffW";
  records.push_back(odd);

  // A file of no bytes: raw has size 0 and line is an empty string.
  JournalRecord empty = base("process", "CTO-Observations0107.tx");
  empty.raw = {};
  empty.outcome = "empty";
  empty.line = "";
  records.push_back(empty);

  JournalRecord replay = p;
  replay.type = "replay";
  replay.time = "2027-01-05T08:00:00Z";
  // The time and file of record 0, which this one supersedes.
  replay.supersedes_time = "2027-01-04T15:05:00Z";
  replay.supersedes_file = p.file;
  records.push_back(replay);

  // One capture for each action. The position is 1 for "added", 3 for "replaced" and "pushed out",
  // and left unset for "dropped"; only the middle two displace a line.
  for (const char* action : {"added", "replaced", "pushed out", "dropped"}) {
    JournalRecord c = base("capture", std::string("YOW-Observations-") + action + ".tx");
    c.outcome = "captured";
    c.store = "Vantora-YOW.ini";
    c.store_change.action = action;
    if (std::string(action) != "dropped")
      c.store_change.position = std::string(action) == "added" ? 1u : 3u;
    if (std::string(action) == "replaced" || std::string(action) == "pushed out")
      c.store_change.displaced = "\"2019-01-02 09:00\",1,2";
    records.push_back(c);
  }
  return records;
}

// The record as the journal stores it, line feed included. The check and the parser take a line
// without it, so callers cut the last byte off first.
std::string line_of(const JournalRecord& record) {
  std::string line;
  append_journal_line(line, record);
  return line;
}

// Compares by writing the read record again, which covers every member the writer puts out. Equal
// lines cannot show a member that the writer itself loses or alters, so a few are also compared
// directly.
TEST(JournalRecordRead, EveryRecordReadsBackAsWritten) {
  for (const JournalRecord& record : sample_records()) {
    const std::string line = line_of(record);
    SCOPED_TRACE(line);
    // A view into line without its line feed; line must live as long as body is used.
    const std::string_view body(line.data(), line.size() - 1);
    ASSERT_TRUE(journal_line_sound(body));
    JournalRecord read;
    ASSERT_TRUE(parse_journal_record(body, read));
    // Written again, it is the same line: every member came back.
    EXPECT_EQ(line_of(read), line);
    EXPECT_EQ(read.raw.head, record.raw.head);
    EXPECT_EQ(read.raw.size, record.raw.size);
    EXPECT_EQ(read.file, record.file);
    EXPECT_EQ(read.changes.size(), record.changes.size());
  }
}

// Each bad line is record 0's line with one thing changed, or a text that is no whole object. The
// check at its end is cut off and not made anew, since parse_journal_record is called directly,
// without journal_line_sound.
TEST(JournalRecordRead, RefusesWhatNoWriterWrites) {
  const std::string good = line_of(sample_records()[0]);
  // Replaces the first place where from occurs. If the writer's format changes and from is no
  // longer found, the expectation names it and replace then throws, so a case cannot pass on an
  // unchanged line.
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string body = good.substr(0, good.find(",\"crc\":\""));
    const std::size_t at = body.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    body.replace(at, from.size(), to);
    return body + "}";
  };
  JournalRecord read;
  for (const std::string& bad : {
           with("\"type\":\"process\"", "\"type\":\"other\""),
           with("\"size\":28", "\"size\":27"),  // size less than the bytes kept
           with("\"size\":28", "\"size\":-1"),  // negative
           with("\"cut_crc\":null", "\"cut_crc\":\"00000000\""),
           with("\"donor_lag\":5", "\"donor_lag\":\"5\""),
           with("\"time\":", "\"tim\":"),              // a member missing
           with("\"line\":\"", "\"line\":\"\\ud800"),  // a lone high surrogate
           with("\"line\":\"", "\"line\":\"\\udc41"),  // a byte that UTF-8 would be
           with("\"groups\":[", "\"groups\":[1,"),
           with("\"result\":true", "\"result\":1"),
           std::string("[]"),
           std::string("{\"type\":\"process\""),
       })
    EXPECT_FALSE(parse_journal_record(bad, read)) << bad;
}

TEST(JsonValue, ReadsStringsNumbersAndNesting) {
  JsonValue v;
  // Must hold before the lines below, which follow find's pointers without a null check. The text
  // is a raw string, so its escapes reach the parser undone.
  ASSERT_TRUE(parse_json(
      R"( {"a":[true,false,null,-9223372036854775808,0],"s":"\ud83d\ude00\u00e9\/\n\udcff"} )", v));
  EXPECT_EQ(v.find("s")->text, "\xf0\x9f\x98\x80\xc3\xa9/\n\xff");
  // The lowest number, whose magnitude is one more than the highest; the same digits without the
  // minus are refused below.
  EXPECT_EQ(v.find("a")->items[3].number, INT64_MIN);
  EXPECT_TRUE(v.find("a")->items[0].boolean);
  for (const char* bad :
       {"01", "1.5", "1e3", "9223372036854775808", "\"a\x01\"", "[1,]", "{} x", "\"\\x\"", "tru"})
    EXPECT_FALSE(parse_json(bad, v)) << bad;
  // One array too many: the outermost is read at depth 0, so the innermost of kJsonDepth + 1 comes
  // at depth kJsonDepth and is refused.
  EXPECT_FALSE(parse_json(std::string(kJsonDepth + 1, '[') + std::string(kJsonDepth + 1, ']'), v));
}

// A journal's text and what its reading must find. With the lines kept, records is also the
// expected number of stored lines.
struct TextCase {
  const char* name;
  std::string text;
  bool header_sound;
  std::size_t records;
  std::vector<std::size_t> damaged;
  bool torn;
};

TEST(JournalTextRead, TellsSoundDamagedAndTornLines) {
  const std::string header = journal_header_line("CTO", "202701");
  const std::vector<JournalRecord> samples = sample_records();
  const std::string a = line_of(samples[0]);
  const std::string b = line_of(samples[2]);
  std::string flipped = a;
  // Changes one bit and leaves the length, the line feed and the stored check as they were, so
  // only the check tells.
  flipped[20] ^= 1;  // fails its check
  std::string unknown = header;
  unknown.replace(unknown.find("\"version\":1"), 11, "\"version\":2");
  // Takes off the old check and the line's end, then seals the line again: it is sound, and only
  // its version is unknown.
  unknown.erase(unknown.find(",\"crc\""));
  seal_journal_line(unknown);
  // Passes its check but has a type no record has. The object is left open because
  // seal_journal_line completes it.
  std::string not_record = "{\"type\":\"later\"";
  seal_journal_line(not_record);
  const std::vector<TextCase> cases = {
      {"header only", header, true, 0, {}, false},
      {"records", header + a + b, true, 2, {}, false},
      {"no bytes", "", false, 0, {}, true},
      {"header cut short", header.substr(0, 30), false, 0, {}, true},
      {"last without line feed", header + a + b.substr(0, b.size() - 1), true, 1, {}, true},
      {"last failing its check", header + a + flipped, true, 1, {}, true},
      {"damage before sound lines", header + flipped + a + b, true, 2, {2}, false},
      {"damage before the torn tail", header + a + flipped + b.substr(0, 9), true, 1, {3}, true},
      {"a sound line that is no record", header + not_record + a, true, 1, {2}, false},
      {"an unknown version", unknown + a, false, 0, {}, false},
      {"a damaged header", flipped + a, false, 1, {1}, false},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const JournalReading reading = read_journal_text(c.text, true);
    EXPECT_EQ(reading.header_sound, c.header_sound);
    EXPECT_EQ(reading.records.size(), c.records);
    EXPECT_EQ(reading.stored_lines.size(), c.records);
    EXPECT_EQ(reading.damaged, c.damaged);
    EXPECT_EQ(reading.torn_tail, c.torn);
  }
  const JournalReading reading = read_journal_text(header + flipped + a + b, true);
  EXPECT_EQ(reading.station, "CTO");
  EXPECT_EQ(reading.month, "202701");
  EXPECT_EQ(reading.record_lines, (std::vector<std::size_t>{3, 4}));
  EXPECT_EQ(reading.stored_lines[1] + "\n", b);
}

// The files are empty, so the listings go by names alone. For CTO they must pass over the codes CT
// and CTO-X, which share its start, the month 13 and the names with another ending.
TEST(JournalList, ListsOneStationsJournalsByMonthAndTheStations) {
  ScratchDir dir;
  for (const char* name :
       {"Vantora-CTO-202702.journal", "Vantora-CTO-202612.journal", "Vantora-CTO-202701.journal",
        "Vantora-CT-202701.journal", "Vantora-CTO-X-202701.journal", "Vantora-CTO-202713.journal",
        "Vantora-CTO-202701.journal.tmp", "Vantora-YOW.ini"})
    dir.write(name, "");
  // The listings read the working directory. Declared after dir, so it is destroyed before it.
  ScopedChdir in(dir.path());
  std::vector<std::string> names;
  ASSERT_TRUE(list_journals("CTO", names));
  EXPECT_EQ(names,
            (std::vector<std::string>{"Vantora-CTO-202612.journal", "Vantora-CTO-202701.journal",
                                      "Vantora-CTO-202702.journal"}));
  std::vector<std::string> codes;
  ASSERT_TRUE(list_journal_stations(codes));
  // CTO comes once, though it has three journals.
  EXPECT_EQ(codes, (std::vector<std::string>{"CT", "CTO", "CTO-X"}));
}

// The file of record 0 has three records over two journals, and the replay, in the later journal,
// must win. The inject-only file has one.
TEST(JournalLatest, TheLaterLineWinsAcrossJournals) {
  const std::vector<JournalRecord> samples = sample_records();
  JournalRecord first = samples[0];
  JournalRecord other = samples[2];
  JournalRecord again = first;
  again.time = "2027-01-04T15:10:00Z";  // after a crash before the renames
  JournalRecord replayed = samples[5];  // the same file, next month
  std::vector<JournalReading> readings(2);
  readings[0].records = {first, other, again};
  readings[1].records = {replayed};
  const std::vector<LatestRecord> latest = latest_records(readings);
  // Guards the indexing below. The results follow the place of each latest record, so the
  // inject-only file comes first although the other file's first record stands before it.
  ASSERT_EQ(latest.size(), 2u);
  // Compares addresses: the result points into readings, not to copies.
  EXPECT_EQ(latest[0].record, &readings[0].records[1]);
  EXPECT_EQ(latest[0].count, 1u);
  EXPECT_EQ(latest[1].record, &readings[1].records[0]);
  EXPECT_EQ(latest[1].journal, 1u);
  EXPECT_EQ(latest[1].count, 3u);
}

}  // namespace
}  // namespace vantora
