// The reports of vantora-status figure by figure, from figures made by hand (no directory, a
// fixed time, UTC): the table, the JSON and the metrics whole; the page's style (page_test.cpp
// has a plot's geometry and the page's sections); the numbers a plot takes; the metrics' label
// values one to one; every report made in chunks, never whole.
#include "status/reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "status/escape.h"
#include "status/local_time.h"
#include "status/pieces.h"
#include "status/plot_points.h"
#include "status/problems.h"
#include "status/svg_plot.h"
#include "status/version.h"
#include "test_support.h"

namespace vantora::status {

namespace {

// The reports from figures made by hand; local time is UTC.
class StatusReportFigures : public ::testing::Test {
 private:
  // googletest builds a fresh fixture object for each TEST_F, so every test body starts in UTC,
  // whatever TZ another one has set with setenv. Without it the local times in the expected texts
  // would depend on the machine.
  test_support::ScopedTimeZone zone_{"UTC"};  // local time is UTC
};

std::string whole(const ContentPieces& pieces) {
  return test_support::all_pieces(pieces);
}

constexpr std::int64_t kNow = 1563100000;  // 2019-07-14 10:26:40 UTC

const std::string kLine1 =
    "2019-07-14 10:00,\"Sunny\",236,1013,U,150,64,24,230,13,nil,nil,nil,nil,0,nil,mm";
const std::string kLine2 =
    "2019-07-14 11:00,\"Sunny\",240,1012,F,151,60,24,230,13,nil,nil,nil,nil,0,nil,mm";

// Two stations with every figure: CTO with waiting files three days old and dated ahead, a stale
// and an unreadable one, handled files 59 minutes old, a store, pending readings and two claims;
// Y\xffW, whose code is not UTF-8, with a damaged store only. Two problems, one of the directory.
DirectoryFigures fixture() {
  DirectoryFigures d;
  d.path = "/srv/stations";
  d.now = kNow;
  d.temporaries = 1;
  d.temporary_names = {".vantora-4242-0.tmp"};
  StationFigures cto;
  cto.code = "CTO";
  cto.waiting = 3;
  cto.oldest_waiting = {"CTO-Observations1.tx", kNow - 3 * 86400};
  // Ten minutes ahead of now, so the age comes out as -600 s: the table and the perfdata show it
  // as 0 s, the JSON keeps "age_seconds":-600.
  cto.newest_waiting = {"CTO-Observations3.tx", kNow + 600};
  cto.longest_waiting = cto.oldest_waiting;
  cto.has_observation = true;
  // dated is left unset for this observation, so the table falls back on the file's change time:
  // "undated, changed 2019-07-14 10:36".
  cto.newest_observation = cto.newest_waiting;
  cto.stale = 1;
  cto.unreadable = 1;
  cto.handled = 2;
  cto.newest_handled = {"CTO-Observations0.txt", kNow - 59 * 60};
  cto.store_present = true;
  cto.readings = 2;
  cto.newest_reading = "2019-07-14 11:00";
  cto.oldest_reading = "2019-07-14 10:00";
  cto.pending = true;
  cto.pending_source = "CTO-kelpending.txt";
  cto.pending_fields = {"Vs", "Pr", "PU"};
  cto.pending_goes_to = "CTO-Observations1.tx";
  // One claim in flight and one stranded but unused, so the expected metrics show 1 for these two
  // states and 0 for the other two.
  cto.claims = {
      {".CTO-Observations1.tx.kelpending", "CTO-Observations1.tx", ClaimFate::kStays},
      {".CTO-Observations9.tx.kelpending", "CTO-Observations9.tx", ClaimFate::kStaysUnused}};
  StationFigures yow;
  yow.code = "Y\xffW";
  yow.store_present = true;
  // Damaged, but no problem is added for it: a station's status comes from its problems and not
  // from its figures, so the reports still call this station OK.
  yow.store_damaged = true;
  yow.readings = 1;
  yow.newest_reading = yow.oldest_reading = "2019-07-14 10:00";
  d.stations = {cto, yow};
  d.problems.add(Weight::kCritical, "CTO", "waiting_unreadable", "CTO-Observations2.tx",
                 "Not a regular file: CTO-Observations2.tx");
  // The empty code makes this the directory's own problem: it appears with "station":null in the
  // JSON and without a code before its message on the page.
  d.problems.add(Weight::kWarning, "", "temporary_left", ".vantora-4242-0.tmp",
                 "Temporary left by a killed run: .vantora-4242-0.tmp");
  return d;
}

TEST_F(StatusReportFigures, TheTableFigureByFigure) {
  // In the perfdata, CTO's oldest file gives 3 x 86400 = 259200 s against a limit of 7200 s, the
  // 120 stale minutes. A station without waiting files has 0s as its oldest, but one without an
  // observation has U for its newest, since 0s would read as a fresh observation.
  EXPECT_EQ(text_report(fixture()),
            "VANTORA CRITICAL - CTO: Not a regular file: CTO-Observations2.tx | "
            "'CTO waiting'=3;;;0 'CTO oldest'=259200s;7200;;0 'CTO newest'=0s;3600;;0 "
            "'Y\\xffW waiting'=0;;;0 'Y\\xffW oldest'=0s;7200;;0 'Y\\xffW newest'=U;3600;;0\n"
            "CRITICAL: 2 problems, 2 stations at 2019-07-14 10:26\n"
            "Directory /srv/stations\n"
            "Lock: free, no run in progress\n"
            "Temporaries: 1 left by killed runs\n"
            "\n"
            "CTO: CRITICAL\n"
            "  newest     undated, changed 2019-07-14 10:36, 0 s old\n"
            "  waiting    3 files; the oldest 3 d 0 h old; 1 stale; 1 unreadable\n"
            "             oldest CTO-Observations1.tx (2019-07-11 10:26)\n"
            "             newest CTO-Observations3.tx (2019-07-14 10:36)\n"
            "  handled    2 files\n"
            "             newest CTO-Observations0.txt (2019-07-14 09:27)\n"
            "  store      2 readings\n"
            "             newest 2019-07-14 11:00\n"
            "             oldest 2019-07-14 10:00\n"
            "  pending    sets Vs, Pr, PU\n"
            "             from CTO-kelpending.txt\n"
            "             for CTO-Observations1.tx\n"
            "  claims     2\n"
            "             .CTO-Observations1.tx.kelpending\n"
            "               in flight: its observation still waits\n"
            "             .CTO-Observations9.tx.kelpending\n"
            "               stranded: a newer pending file is there; it stays unused\n"
            "\n"
            "Y\\xffW: OK\n"
            "  newest     no observation\n"
            "  waiting    none\n"
            "  handled    none\n"
            "  store      1 reading, DAMAGED\n"
            "             newest 2019-07-14 10:00\n"
            "             oldest 2019-07-14 10:00\n"
            "  pending    none\n"
            "  claims     none\n");
  DirectoryFigures d = fixture();
  // With the lock held, a temporary belongs to a run at work, so the line says "a run is writing"
  // where the free lock gave "left by killed runs".
  d.lock_held = true;
  // Only the problems go; the stale and unreadable counts stay in the station. The first line
  // still turns to OK, which shows that these counts raise no state by themselves.
  d.problems = {};
  d.stations.resize(1);
  d.stations[0].pending_goes_to.clear();
  const std::string held = text_report(d);
  EXPECT_TRUE(held.starts_with("VANTORA OK - 1 station, all well | 'CTO waiting'=3;;;0 ")) << held;
  EXPECT_NE(held.find("\nOK: 0 problems, 1 station at "), std::string::npos) << held;
  EXPECT_NE(held.find("\nLock: held by a run now\nTemporaries: 1 (a run is writing)\n"),
            std::string::npos)
      << held;
  EXPECT_NE(held.find("             for the next observation that arrives\n"), std::string::npos);
  // lock_held is still true here: a lock that cannot be tested must win over it, or the table
  // would report a holder nobody could check.
  d.lock_known = false;
  EXPECT_NE(text_report(d).find("\nLock: cannot be tested\n"), std::string::npos);
}

TEST_F(StatusReportFigures, TheJsonFigureByFigure) {
  // The whole document is compared, so the order of the keys is part of the test. std::string
  // around the first literal makes + join text, which two bare pointers cannot do. Worked times:
  // 11:00 is 2000 s after now, hence newest_unix 1563102000, and the handled file's age is 59 x 60
  // = 3540 s. A missing oldest or newest file is null, with its key kept.
  EXPECT_EQ(whole(json_report(fixture())),
            std::string("{\"format_version\":2,\"version\":\"") + kProgramVersion +
                "\",\"directory\":\"/srv/stations\","
                "\"time\":\"2019-07-14T10:26:40+00:00\",\"time_unix\":1563100000,"
                "\"time_zone\":\"UTC\",\"utc_offset_seconds\":0,\"stale_minutes\":120,"
                "\"exit_status\":2,\"status\":\"CRITICAL\",\"listed\":true,"
                "\"lock\":{\"known\":true,\"held\":false},"
                "\"temporaries\":{\"count\":1,\"names\":[\".vantora-4242-0.tmp\"]},"
                "\"problems\":[{\"severity\":\"critical\",\"kind\":\"waiting_unreadable\","
                "\"station\":\"CTO\",\"file\":\"CTO-Observations2.tx\","
                "\"message\":\"Not a regular file: CTO-Observations2.tx\"},"
                "{\"severity\":\"warning\",\"kind\":\"temporary_left\",\"station\":null,"
                "\"file\":\".vantora-4242-0.tmp\","
                "\"message\":\"Temporary left by a killed run: .vantora-4242-0.tmp\"}],"
                "\"problems_not_listed\":0,\"stations\":["
                "{\"code\":\"CTO\",\"status\":\"CRITICAL\",\"exit_status\":2,"
                "\"waiting\":{\"count\":3,\"stale\":1,\"unreadable\":1,"
                "\"oldest\":{\"name\":\"CTO-Observations1.tx\","
                "\"modified\":\"2019-07-11T10:26:40+00:00\",\"modified_unix\":1562840800,"
                "\"age_seconds\":259200},"
                "\"newest\":{\"name\":\"CTO-Observations3.tx\","
                "\"modified\":\"2019-07-14T10:36:40+00:00\",\"modified_unix\":1563100600,"
                "\"age_seconds\":-600}},"
                "\"handled\":{\"count\":2,\"newest\":{\"name\":\"CTO-Observations0.txt\","
                "\"modified\":\"2019-07-14T09:27:40+00:00\",\"modified_unix\":1563096460,"
                "\"age_seconds\":3540}},"
                "\"store\":{\"present\":true,\"readable\":true,\"damaged\":false,\"readings\":2,"
                "\"newest\":\"2019-07-14T11:00:00+00:00\",\"newest_unix\":1563102000,"
                "\"oldest\":\"2019-07-14T10:00:00+00:00\",\"oldest_unix\":1563098400},"
                "\"pending\":{\"present\":true,\"readable\":true,\"source\":\"CTO-kelpending.txt\","
                "\"fields\":[\"Vs\",\"Pr\",\"PU\"],\"goes_to\":\"CTO-Observations1.tx\"},"
                "\"claims\":[{\"name\":\".CTO-Observations1.tx.kelpending\","
                "\"observation\":\"CTO-Observations1.tx\",\"state\":\"in_flight\"},"
                "{\"name\":\".CTO-Observations9.tx.kelpending\","
                "\"observation\":\"CTO-Observations9.tx\",\"state\":\"stranded_unused\"}],"
                "\"claims_not_listed\":0,\"journal\":null},"
                "{\"code\":\"Y\\udcffW\",\"status\":\"OK\",\"exit_status\":0,"
                "\"waiting\":{\"count\":0,\"stale\":0,\"unreadable\":0,\"oldest\":null,"
                "\"newest\":null},"
                "\"handled\":{\"count\":0,\"newest\":null},"
                "\"store\":{\"present\":true,\"readable\":true,\"damaged\":true,\"readings\":1,"
                "\"newest\":\"2019-07-14T10:00:00+00:00\",\"newest_unix\":1563098400,"
                "\"oldest\":\"2019-07-14T10:00:00+00:00\",\"oldest_unix\":1563098400},"
                "\"pending\":{\"present\":false,\"readable\":null,\"source\":null,"
                "\"fields\":null,\"goes_to\":null},\"claims\":[],\"claims_not_listed\":0,"
                "\"journal\":null}]}\n");
  // A station's status is its worst problem's; the lock untested, whether it is held is null; a
  // date that cannot be read is null; the zone is TZ's.
  DirectoryFigures d = fixture();
  d.problems.add(Weight::kWarning, "Y\xffW", "store_damaged", "Vantora-Y\xffW.ini", "damaged");
  d.lock_known = false;
  // A reading date that does not parse makes both newest and newest_unix null and leaves oldest as
  // it was, so one bad date costs only its own two values.
  d.stations[1].newest_reading = "not a date";
  const std::string json = whole(json_report(d));
  EXPECT_NE(json.find("{\"code\":\"Y\\udcffW\",\"status\":\"WARNING\",\"exit_status\":1,"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"file\":\"Vantora-Y\\udcffW.ini\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"lock\":{\"known\":false,\"held\":null}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"newest\":null,\"newest_unix\":null,\"oldest\":\"2019-07-14T10:00:00"),
            std::string::npos)
      << json;
  d = fixture();
  // more counts problems beyond those in the list; the report passes the number on as
  // problems_not_listed, so a script can tell a cut list from a full one.
  d.problems.more = 4;
  d.stations.clear();
  d.listed = false;
  const std::string none = whole(json_report(d));
  EXPECT_NE(none.find(",\"listed\":false,"), std::string::npos) << none;
  EXPECT_TRUE(none.ends_with(",\"problems_not_listed\":4,\"stations\":[]}\n")) << none;
}

TEST_F(StatusReportFigures, TheMetricsFigureByFigure) {
  // Each gauge: its HELP and TYPE lines, then its samples, CTO's and Y\xffW's, each labelled with
  // the directory first.
  const std::vector<std::pair<std::string, std::vector<std::string>>> gauges = {
      {"station_status The station's status: 0 all well, 1 warning, 2 critical.", {"2", "0"}},
      {"waiting_files Waiting observation files.", {"3", "0"}},
      {"waiting_stale_files Waiting files older than the stale limit.", {"1", "0"}},
      {"waiting_unreadable_files Waiting files that cannot be read.", {"1", "0"}},
      {"waiting_oldest_timestamp_seconds Modification time of the oldest waiting file.",
       {"1562840800"}},
      {"waiting_newest_timestamp_seconds Modification time of the newest waiting file.",
       {"1563100600"}},
      {"handled_files Handled observation files.", {"2", "0"}},
      {"handled_newest_timestamp_seconds Modification time of the newest handled file.",
       {"1563096460"}},
      {"store_present 1 when the station has a store file.", {"1", "1"}},
      {"store_damaged 1 when the store is damaged or cannot be read.", {"0", "1"}},
      {"store_readings Readings in the store.", {"2", "1"}},
      {"store_newest_reading_timestamp_seconds Date of the newest reading, a local date read in "
       "the zone of vantora_time_zone_info.",
       {"1563102000", "1563098400"}},
      {"store_oldest_reading_timestamp_seconds Date of the oldest reading, a local date read in "
       "the zone of vantora_time_zone_info.",
       {"1563098400", "1563098400"}},
      {"pending_present 1 when manual readings are pending.", {"1", "0"}},
      {"pending_fields Fields the pending readings set.", {"3", "0"}},
      {"donor_lag_seconds How much older than the newest handled observation its donor reading "
       "was, by the journal.",
       {}},
  };
  const std::string directory = "directory=\"/srv/stations\"";
  // The 0xFF byte is escaped twice over: first to \xff as part of the name, then its backslash is
  // doubled for the metrics format, which gives \\xff in the output and four backslashes in this
  // literal.
  const std::string stations[] = {directory + ",station=\"CTO\"",
                                  directory + ",station=\"Y\\\\xffW\""};
  std::string want;
  for (const auto& [head, values] : gauges) {
    // Each head starts with the metric's name, up to the first space, and goes on with its help
    // text. The HELP line takes it whole; the TYPE line and the samples need the name alone.
    const std::string name = head.substr(0, head.find(' '));
    want += "# HELP vantora_" + head + "\n# TYPE vantora_" + name + " gauge\n";
    // values runs parallel to stations, so a single value means a sample for CTO only. Y\xffW has
    // no waiting or handled file whose time could be given, and its sample is left out where a 0
    // would mean 1970. donor_lag_seconds has no value and so no sample, but its head stays.
    for (std::size_t i = 0; i < values.size(); ++i)
      want += "vantora_" + name + "{" + stations[i] + "} " + values[i] + "\n";
  }
  want +=
      "# HELP vantora_claim_files Claims of pending readings, by state.\n"
      "# TYPE vantora_claim_files gauge\n";
  // Each station has a sample for every state, zeros included: 2 stations x 4 states = 8 lines, in
  // this order. A series thus does not vanish when its last claim goes.
  const std::string states[] = {"in_flight", "spent", "stranded", "stranded_unused"};
  for (std::size_t i = 0; i < 2; ++i) {
    for (const std::string& state : states)
      want += "vantora_claim_files{" + stations[i] + ",state=\"" + state + "\"} " +
              (i == 0 && (state == "in_flight" || state == "stranded_unused") ? "1" : "0") + "\n";
  }
  const std::string only = "{" + directory + "} ";
  want +=
      "# HELP vantora_lock_held 1 when a run holds the directory's lock.\n"
      "# TYPE vantora_lock_held gauge\nvantora_lock_held" +
      only +
      "0\n"
      "# HELP vantora_temporary_files Temporaries of the program's writes in the directory.\n"
      "# TYPE vantora_temporary_files gauge\nvantora_temporary_files" +
      only +
      "1\n"
      "# HELP vantora_status The directory's status: 0 all well, 1 warning, 2 critical.\n"
      "# TYPE vantora_status gauge\nvantora_status" +
      only +
      "2\n"
      "# HELP vantora_status_timestamp_seconds When the status was taken.\n"
      "# TYPE vantora_status_timestamp_seconds gauge\nvantora_status_timestamp_seconds" +
      only +
      "1563100000\n"
      "# HELP vantora_build_info The version of vantora-status that took the status.\n"
      "# TYPE vantora_build_info gauge\nvantora_build_info{" +
      directory + ",version=\"" + kProgramVersion +
      "\"} 1\n"
      "# HELP vantora_time_zone_info The zone (TZ) the local dates of lines and stores are "
      "read in.\n"
      "# TYPE vantora_time_zone_info gauge\nvantora_time_zone_info{" +
      directory +
      ",zone=\"UTC\"} 1\n"
      "# HELP vantora_time_zone_offset_seconds That zone's offset from UTC when the status "
      "was taken.\n"
      "# TYPE vantora_time_zone_offset_seconds gauge\nvantora_time_zone_offset_seconds" +
      only + "0\n";
  EXPECT_EQ(whole(metrics_report(fixture())), want);
  // A station's status is its worst problem's; the lock untested, its sample is left out.
  DirectoryFigures d = fixture();
  d.problems.add(Weight::kWarning, "Y\xffW", "store_damaged", "Vantora-Y\xffW.ini", "damaged");
  d.lock_known = false;
  const std::string warned = whole(metrics_report(d));
  EXPECT_NE(warned.find("vantora_station_status{" + stations[1] + "} 1\n"), std::string::npos);
  // The leading line feed and the brace pick out a sample line only; the HELP and TYPE lines of
  // the same metric would match a plain search for its name.
  EXPECT_EQ(warned.find("\nvantora_lock_held{"), std::string::npos) << warned;
  // Without stations: every head, and the directory's samples.
  DirectoryFigures empty;
  empty.now = kNow;
  const std::string none = whole(metrics_report(empty));
  // 24 metrics with a HELP and a TYPE line each make 48 lines; the 7 metrics of the directory
  // itself add one sample each, 55 in all. A new metric changes this sum.
  EXPECT_EQ(std::count(none.begin(), none.end(), '\n'), 2 * 24 + 7) << none;
  EXPECT_NE(none.find("# TYPE vantora_claim_files gauge\n# HELP vantora_lock_held"),
            std::string::npos);
  EXPECT_NE(none.find("\nvantora_status{directory=\"\"} 0\n"), std::string::npos) << none;
}

// Local dates are read in the zone TZ names, and the reports say which: here +05:30, without
// daylight saving time.
TEST_F(StatusReportFigures, TheZoneOfLocalDatesIsTZs) {
  ::setenv("TZ", "Asia/Kolkata", 1);
  ::tzset();
  // The zone is set, and tzset called, before the figures and reports are made. now is an instant
  // and only its text moves: 10:26:40 UTC plus 5:30 is 15:56:40, with time_unix unchanged.
  const DirectoryFigures d = fixture();
  const std::string json = whole(json_report(d));
  EXPECT_NE(json.find("\"time\":\"2019-07-14T15:56:40+05:30\",\"time_unix\":1563100000,"
                      "\"time_zone\":\"Asia/Kolkata\",\"utc_offset_seconds\":19800,"),
            std::string::npos)
      << json;
  // A reading's date is local text with no zone, so here the instant moves and the text does not:
  // 11:00 at +05:30 is 1563102000 - 19800 = 1563082200.
  EXPECT_NE(json.find("\"newest\":\"2019-07-14T11:00:00+05:30\",\"newest_unix\":1563082200,"),
            std::string::npos)
      << json;
  const std::string metrics = whole(metrics_report(d));
  for (const char* line :
       {"vantora_time_zone_info{directory=\"/srv/stations\",zone=\"Asia/Kolkata\"} 1\n",
        "vantora_time_zone_offset_seconds{directory=\"/srv/stations\"} 19800\n",
        "vantora_store_newest_reading_timestamp_seconds{directory=\"/srv/stations\","
        "station=\"CTO\"} 1563082200\n"})
    EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;
  // West of UTC, and TZ unset or empty.
  ::setenv("TZ", "America/St_Johns", 1);
  ::tzset();
  // St. John's keeps summer time in July, so its offset is -02:30 and not the -03:30 of winter; a
  // negative offset with minutes checks that the sign covers both parts.
  EXPECT_EQ(rfc3339_text(kNow), "2019-07-14T07:56:40-02:30");
  // Four digits of a year before 1000; a local mean time's offset of seconds given as UTC.
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // %Y of strftime need not pad a year below 1000, while RFC 3339 asks for four digits.
  EXPECT_EQ(rfc3339_text(-30610274400), "0999-12-31T10:00:00+00:00");
  ::setenv("TZ", "Europe/Paris", 1);  // its local mean time, +00:09:21, until 1891
  ::tzset();
  // RFC 3339 offsets have hours and minutes only, so +00:09:21 cannot be written exactly. The time
  // is given in UTC instead, which still names the same instant.
  EXPECT_EQ(rfc3339_text(-2999961600), "1874-12-08T05:20:00+00:00");
  ::setenv("TZ", ":UTC", 1);
  EXPECT_EQ(time_zone_name(), "UTC");
  ::setenv("TZ", "", 1);
  EXPECT_EQ(time_zone_name(), "UTC");
  ::unsetenv("TZ");
  EXPECT_EQ(time_zone_name(), "/etc/localtime");
}

TEST_F(StatusReportFigures, ThePagesTableProblemsAndHead) {
  const std::string page = whole(html_report(fixture()));
  // Cuts the page from the first "from" to the end of the next "to", both included. A missing
  // start gives an empty string, so the comparison fails with a readable text instead of an
  // exception from substr.
  const auto between = [&page](const std::string& from, const std::string& to) {
    const std::size_t at = page.find(from);
    return at == std::string::npos ? "" : page.substr(at, page.find(to, at) + to.size() - at);
  };
  EXPECT_EQ(between("<h1>", "</ul>"),
            "<h1>Vantora stations: <span class=\"critical\">CRITICAL</span></h1>"
            "<p>/srv/stations at 2019-07-14 10:26; no run in progress; 1 temporaries.</p>"
            "<ul class=\"problems\"><li class=\"critical\">CTO: Not a regular file: "
            "CTO-Observations2.tx</li><li class=\"warning\">Temporary left by a killed run: "
            ".vantora-4242-0.tmp</li></ul>");
  // The cells show 0xFF as the table does, \xff. Counts of zero stand alone, with no name or age
  // after them, and the damaged store gets a critical mark although the station has no problem of
  // its own.
  EXPECT_EQ(between("<table>", "</table>"),
            "<table><tr class=\"head\"><th>Station</th><th>Waiting</th><th>Handled</th>"
            "<th>Store</th><th>Pending readings</th><th>Claims</th></tr>"
            "<tr><td data-label=\"Station\">CTO</td><td data-label=\"Waiting\">3, the oldest "
            "3 d 0 h old<br>CTO-Observations1.tx<br><span class=\"warning\">1 stale</span><br>"
            "<span class=\"critical\">1 unreadable</span></td><td data-label=\"Handled\">2, "
            "the newest<br>CTO-Observations0.txt</td><td data-label=\"Store\">2 readings, "
            "2019-07-14 10:00 to 2019-07-14 11:00</td><td data-label=\"Pending readings\">sets "
            "Vs, Pr, PU<br>for CTO-Observations1.tx</td><td data-label=\"Claims\">"
            ".CTO-Observations1.tx.kelpending: in flight: its observation still waits<br>"
            ".CTO-Observations9.tx.kelpending: stranded: a newer pending file is there; it "
            "stays unused<br></td></tr>"
            "<tr><td data-label=\"Station\">Y\\xffW</td><td data-label=\"Waiting\">0</td>"
            "<td data-label=\"Handled\">0</td><td data-label=\"Store\">1 readings, 2019-07-14 "
            "10:00 to 2019-07-14 10:00 <span class=\"critical\">damaged</span></td>"
            "<td data-label=\"Pending readings\">none</td><td data-label=\"Claims\">none</td>"
            "</tr></table>");
  EXPECT_NE(page.find("</table><p class=\"note\">The plots show the first 20 stations; 2 more "
                      "are in the table only.</p></body></html>\n"),
            std::string::npos);
  DirectoryFigures d = fixture();
  d.problems = {};
  // 1002 problems against a list that ends after 1,000: the remainder is given as one last item,
  // "2 more problems".
  for (int i = 0; i < 1002; ++i)
    d.problems.add(Weight::kWarning, "", "k", "", "p");
  const std::string many = whole(html_report(d));
  EXPECT_NE(many.find("<li>2 more problems</li></ul><table>"), std::string::npos);
  d.problems = {};
  const std::string none = whole(html_report(d));
  EXPECT_NE(none.find("<span class=\"ok\">OK</span>"), std::string::npos);
  EXPECT_NE(none.find("temporaries.</p><table>"), std::string::npos) << none;
}

// A page with plots: every class its marks and text carry has its rule in the page's style, and
// the style is the page's only source of looks (no attribute colours, nothing fetched).
TEST_F(StatusReportFigures, EveryClassOfThePageHasItsStyle) {
  DirectoryFigures d = fixture();
  d.stations[0].plotted = true;
  d.stations[0].observations = {point_of_line(kLine1), point_of_line(kLine2)};
  d.stations[0].store_points = {point_of_line(kLine1), point_of_line(kLine2)};
  d.donor = "YOW";
  d.donor_present = true;
  d.donor_points = {point_of_line(kLine1)};
  const std::string page = whole(html_report(d));
  const std::size_t style_at = page.find("<style>");
  const std::size_t style_end = page.find("</style>");
  ASSERT_NE(style_at, std::string::npos);
  const std::string style = page.substr(style_at, style_end - style_at);
  EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                      "'none'; style-src 'unsafe-inline'\">"),
            std::string::npos);
  const std::regex class_attribute("class=\"([^\"]*)\"");
  std::set<std::string> classes;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), class_attribute);
       it != std::sregex_iterator(); ++it) {
    std::istringstream words((*it)[1].str());
    for (std::string word; words >> word;)
      classes.insert(word);
  }
  // These must occur, or the loop after this one could pass on a page that carries hardly any
  // classes.
  for (const std::string name :
       {"obs", "reading", "donor", "point", "line", "frame", "grid", "heading", "plot", "plots",
        "critical", "warning", "note", "head", "key", "legend", "newest", "current"})
    EXPECT_TRUE(classes.count(name)) << name;
  for (const std::string& name : classes) {
    if (name == "problems" || name == "axes" || name == "legend" || name == "empty")
      continue;  // structure only
    // The character after the name ends it, so the rule .plots does not count as a style for plot.
    EXPECT_TRUE(std::regex_search(style, std::regex("\\." + name + "[ .,{]"))) << name;
  }
  // The rules that tell the series apart.
  for (const std::string rule :
       {"svg .line.obs { stroke: #0969da; }", "svg .point.obs { fill: #0969da; }",
        "svg .line.reading { stroke: #8250df; }", "svg .point.reading { fill: #8250df; }",
        "svg .line.donor { stroke: #bf3989; stroke-dasharray: 5 3; }",
        "svg .point.donor { fill: #bf3989; }", "svg .line { fill: none; stroke-width: 1.5; }",
        ".plots { display: grid;", "svg.plot { display: block; width: 100%; max-width: 520px;"})
    EXPECT_NE(style.find(rule), std::string::npos) << rule;
  EXPECT_EQ(page.find("fill=\""), std::string::npos);
  EXPECT_EQ(page.find("src="), std::string::npos);
  // Two sections, each with its four plots: the station's observations with the donor beside
  // them, and the store's readings.
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'),
            std::count(style.begin(), style.end(), '\n') + 2);
  // The closing quote keeps the enclosing "plots" from being counted, and at + 1 moves on past the
  // mark just found. Two sections of four plots make 8.
  std::size_t plots = 0;
  for (std::size_t at = page.find("<svg class=\"plot\""); at != std::string::npos;
       at = page.find("<svg class=\"plot\"", at + 1))
    ++plots;
  EXPECT_EQ(plots, 8u);
}

// A plotted value is whole-number text as the jobs read it; anything else is a gap, and no value
// read can make a coordinate that is not a number.
TEST(StatusPlot, OnlyWholeNumbersArePlotted) {
  // The values tried here are tenths, so "236" plots as 23.6. 2147483647 is the largest that
  // passes and 2147483648 is a gap: the range is that of a 32-bit int. Signs and leading zeros are
  // accepted; exponents, hex, decimals and trailing letters are not, nor are the words inf and
  // nan, which strtod would take.
  const std::vector<std::pair<std::string, std::optional<double>>> rows = {
      {"236", 23.6}, {"-7", -0.7},  {"+12", 1.2}, {"007", 0.7}, {"2147483647", 214748364.7},
      {"nil", {}},   {"", {}},      {"12.5", {}}, {"inf", {}},  {"-inf", {}},
      {"nan", {}},   {"1e400", {}}, {"1e3", {}},  {"0x1F", {}}, {"2147483648", {}},
      {"12abc", {}}, {"+-1", {}},
  };
  for (const auto& [text, value] : rows) {
    // Only the third column varies, the Te field, which is has[0] and value[0] of the point; the
    // rest of the line is good, so a gap can only come from text.
    const PlotPoint p = point_of_line("2019-07-14 10:00,\"Sunny\"," + text +
                                      ",1013,U,150,64,24,230,13,nil,nil,nil,nil,0,nil,mm");
    EXPECT_EQ(p.has[0], value.has_value()) << text;
    if (value) {
      EXPECT_DOUBLE_EQ(p.value[0], *value) << text;
    }
  }
  // One reading of each kind among good ones, and the extremes: every coordinate a number.
  std::vector<PlotPoint> points;
  // points.size() runs from 0 to 7 and dates the readings 10:00 to 17:00, so no two share a time.
  // The text goes into all four plotted columns, which lets every plot below face the same mix.
  for (const std::string text :
       {"236", "inf", "nan", "1e400", "12.5", "240", "2147483647", "-2147483648"})
    points.push_back(point_of_line("2019-07-14 1" + std::to_string(points.size()) +
                                   ":00,\"Sunny\"," + text + "," + text + ",U," + text + "," +
                                   text + ",24,230,13,nil,nil,nil,nil,0,nil,mm"));
  for (std::size_t datum = 0; datum < kPlotted.size(); ++datum) {
    const std::string svg = svg_plot(datum, {{"s", "obs", &points}});
    EXPECT_EQ(svg.find("nan"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("inf"), std::string::npos) << svg;
    std::size_t marks = 0;
    for (std::size_t at = svg.find("<circle"); at != std::string::npos;
         at = svg.find("<circle", at + 1))
      ++marks;
    // Of the eight readings four are whole numbers (236, 240 and the two int extremes) and each
    // gets one circle; inf, nan, 1e400 and 12.5 leave gaps.
    EXPECT_EQ(marks, 4u) << svg;
  }
}

TEST(StatusAges, AsTheReportsShowThem) {
  // The rows sit on both sides of each change of unit: 59 and 60 s, 3599 and 3600 s, 86399 and
  // 86400 s. Seconds are cut and not rounded, so 3599 s is "59 min"; a negative age, from a file
  // dated ahead, is "0 s".
  const std::vector<std::pair<std::int64_t, std::string>> rows = {
      {-600, "0 s"},          {0, "0 s"},
      {59, "59 s"},           {60, "1 min"},
      {59 * 60, "59 min"},    {3599, "59 min"},
      {3600, "1 h 00 min"},   {3 * 3600 + 300, "3 h 05 min"},
      {86399, "23 h 59 min"}, {86400, "1 d 0 h"},
      {3 * 86400, "3 d 0 h"}, {3 * 86400 + 5 * 3600 + 59, "3 d 5 h"},
  };
  for (const auto& [seconds, text] : rows)
    EXPECT_EQ(age_text(seconds), text) << seconds;
}

// Label values one to one: a name reads back from its label value (the format's escapes undone,
// then the value's own), so distinct names never share a series.
TEST(StatusMetricLabel, EveryNameReadsBackFromItsValue) {
  // Undoes the two layers in the reverse order of their making. For the byte 0xFF the label holds
  // \\xff, the first pass leaves \xff, the second the byte. A name that spells out \xff has
  // \\\\xff, then \\xff, then its own four characters again, so the two stay apart.
  const auto name_of = [](const std::string& label) {
    std::string value;  // as a scraper reads it
    for (std::size_t i = 0; i < label.size(); ++i) {
      if (label[i] == '\\' && i + 1 < label.size()) {
        const char next = label[++i];
        value += next == 'n' ? '\n' : next;
      } else {
        value += label[i];
      }
    }
    std::string name;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] != '\\') {
        name += value[i];
      } else if (i + 1 < value.size() && value[i + 1] == '\\') {
        name += '\\';
        ++i;
      } else if (i + 3 < value.size() && value[i + 1] == 'x') {
        name += static_cast<char>(std::stoi(value.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        // A backslash that starts neither form means a malformed label; this marker cannot equal a
        // trial name, which has at most 7 bytes, so the comparison fails.
        return std::string("<not read>");
      }
    }
    return name;
  };
  // A fixed seed, and mt19937's sequence is set by the C++ standard, so a failing trial comes back
  // on the next run.
  std::mt19937 random(26);
  // Rich in what could be confused: backslashes, x and hex digits that together look like an
  // escape, quotes, line feeds, and bytes that form UTF-8 (C3 A9) or break off (E2 82, FF).
  const std::string alphabet = "\\x\"\nff0aB\xff\xc3\xa9\xe2\x82";
  for (int trial = 0; trial < 20000; ++trial) {
    std::string name;
    for (int i = static_cast<int>(random() % 8); i > 0; --i)
      name += random() % 4 == 0 ? static_cast<char>(random() % 256)
                                : alphabet[random() % alphabet.size()];
    const std::string label = metric_label(name);
    EXPECT_EQ(name_of(label), name) << label;
    // The format's own rule: no raw line feed, every quote and backslash escaped, valid UTF-8.
    EXPECT_EQ(label.find('\n'), std::string::npos);
    for (std::size_t at = 0; at < label.size();) {
      const std::size_t length = utf8_sequence(label, at);
      // utf8_sequence gives 0 where no valid sequence starts. ASSERT leaves the test there; with
      // EXPECT the loop would add 0 and never end.
      ASSERT_GT(length, 0u) << label;
      at += length;
    }
  }
  // Five names that a lossy escape could merge: two raw bytes, two spelled-out forms of one, and
  // U+FFFD, which often replaces an invalid byte.
  std::set<std::string> labels;
  for (const std::string name : {"B\xff", "B\\xff", "B\\\\xff", "B\xef\xbf\xbd", "B\xfe"})
    labels.insert(metric_label(name));
  EXPECT_EQ(labels.size(), 5u);
}

// Every report comes in chunks of a few tens of kilobytes, however large it is: 1,000 stations
// whose names take six bytes a byte escaped, and a problem each.
TEST(StatusPieces, NoReportIsHeldWhole) {
  DirectoryFigures d;
  for (int i = 0; i < 1000; ++i) {
    StationFigures s;
    s.code = std::to_string(1000 + i) + std::string(200, '\x01');
    s.waiting = 1;
    s.oldest_waiting = s.newest_waiting = {s.code + "-Observations1.tx", 0};
    s.handled = 1;
    s.newest_handled = {s.code + "-Observations2.txt", 0};
    d.problems.add(Weight::kWarning, s.code, "waiting_stale", s.oldest_waiting.name,
                   "stale: " + s.oldest_waiting.name);
    d.stations.push_back(std::move(s));
  }
  for (const auto& [name, report] :
       {std::pair{"json", json_report(d)}, std::pair{"metrics", metrics_report(d)},
        std::pair{"page", html_report(d)}}) {
    std::size_t total = 0;
    std::size_t largest = 0;
    std::size_t chunks = 0;
    for (std::string chunk; report(chunk); ++chunks) {
      total += chunk.size();
      largest = std::max(largest, chunk.size());
      EXPECT_FALSE(chunk.empty());
    }
    // Over a megabyte in total proves that the report is large enough for the limits below to
    // bite.
    EXPECT_GT(total, 1000000u) << name;
    // A chunk is handed out once it has reached kChunkBytes, so it may run over by the piece that
    // filled it; 16 KiB is the room allowed for that piece.
    EXPECT_LT(largest, kChunkBytes + 16 * 1024) << name;
    EXPECT_GT(chunks, total / (kChunkBytes + 16 * 1024)) << name;
  }
  // Gathered, the pieces are the same bytes in the same order.
  std::vector<std::string> pieces = {"a", std::string(kChunkBytes, 'b'), "", "c", "d"};
  // Each piece is returned with true; false alone ends the stream, and the empty piece in the
  // middle must not. next lives in the lambda's own state, which is why the lambda is mutable.
  ContentPieces chunks = gathered([&pieces, next = std::size_t{0}](std::string& piece) mutable {
    if (next == pieces.size())
      return false;
    piece = pieces[next++];
    return true;
  });
  std::string first, second, third;
  EXPECT_TRUE(chunks(first));
  // One byte is short of kChunkBytes, so the long piece is added to it whole and the chunk leaves
  // with kChunkBytes + 1 bytes: pieces are not split.
  EXPECT_EQ(first, "a" + std::string(kChunkBytes, 'b'));
  EXPECT_TRUE(chunks(second));
  // The empty piece adds nothing and the stream ends before the limit; what has been collected
  // still goes out as a last, short chunk.
  EXPECT_EQ(second, "cd");
  EXPECT_FALSE(chunks(third));
}

}  // namespace

}  // namespace vantora::status
