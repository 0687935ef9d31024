// The firmware's identity and the unit records, independent of the system:
// SHA-256 against the standard vectors, the program's own identity against
// the one its build recorded, a damaged image refused, and a failed unit's
// record in both spellings.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/station.h"
#include "station/Identity.h"
#include "station/RecordWriter.h"
#include "station/Recorder.h"
#include "station/Sha256.h"
#include "station/UnitRecord.h"

namespace {

// Hashes exactly the string's bytes with no terminator, so Sha("") digests zero bytes.
std::string Sha(const std::string& s) {
  return station::Sha256Hex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

TEST(Sha256, StandardVectors) {
  EXPECT_EQ(Sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // At 56 bytes, the 0x80 pad byte and the 8-byte length no longer fit in the first 64-byte block,
  // so this vector checks that a second padding block is added.
  EXPECT_EQ(Sha("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // 112 bytes plus the padding fill exactly two blocks, so this checks padding that lands near the
  // end of a later block.
  EXPECT_EQ(Sha("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
                "nopqrstu"),
            "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
  // A million 'a', fed in pieces that straddle the 64-byte blocks.
  station::Sha256 s;
  const std::string piece(1000, 'a');
  // Each 1000-byte piece is 15 whole blocks plus 40 bytes, so every Update after the first starts
  // partway into a block, and Update must carry the partial block over.
  for (int i = 0; i < 1000; ++i) s.Update(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
  EXPECT_EQ(s.HexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// The program's own SHA-256 of its images agrees with the digest CMake
// computed of the same bytes when it built them.
TEST(Identity, MatchesWhatTheBuildRecorded) {
  // The two lists are compared index by index, so the images must match in order as well as in
  // content.
  const std::vector<station::ImageIdentity>& ids = station::BuiltinIdentity();
  const station::RecordedImages& recorded = station::BuildRecordedImages();
  ASSERT_EQ(int(ids.size()), recorded.count);
  for (int i = 0; i < recorded.count; ++i) {
    EXPECT_EQ(ids[size_t(i)].name, recorded.images[i].name);
    EXPECT_EQ(ids[size_t(i)].size, recorded.images[i].size);
    EXPECT_EQ(ids[size_t(i)].sha256, recorded.images[i].sha256);
  }
  EXPECT_EQ(station::IdentityMismatch(ids, recorded), "");
  EXPECT_EQ(ids.back().name, "rom");
  // The last image is the ROM, whose size is the inclusive span last - first + 1 of the profile's
  // ROM record.
  EXPECT_EQ(ids.back().size, ProfileRomImage().last - ProfileRomImage().first + 1);
}

TEST(Identity, AnyDifferenceIsRefusedAndNamed) {
  // One image with a name, size 16, checksum 0x1234 and a 64-character digest; the recorded side
  // has no checksum, so only the name, size and digest can differ.
  const std::vector<station::ImageIdentity> ids = {{"rom", 16, 0x1234, std::string(64, 'a')}};
  const station::RecordedImage same[] = {{"rom", 16, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}};
  EXPECT_EQ(station::IdentityMismatch(ids, {same, 1}), "");
  const station::RecordedImage otherSha[] = {{"rom", 16, "b"}};
  const station::RecordedImage otherSize[] = {{"rom", 17, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}};
  const station::RecordedImage otherName[] = {{"writer", 16, "aaaa"}};
  // The same image twice gives a count mismatch, 1 against 2.
  const station::RecordedImage two[] = {same[0], same[0]};
  const struct {
    station::RecordedImages recorded;
    const char* says;
  } cases[] = {
      {{otherSha, 1}, "built-in image rom has SHA-256 aaaa"},
      {{otherSize, 1}, "built-in image rom has 16 bytes, its build recorded 17"},
      {{otherName, 1}, "built-in image rom where the build recorded writer"},
      {{two, 2}, "the program carries 1 built-in images, its build recorded 2"},
  };
  // Each message must name the particular difference and also say the image is damaged.
  for (const auto& c : cases) {
    const std::string why = station::IdentityMismatch(ids, c.recorded);
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    EXPECT_NE(why.find("damaged"), std::string::npos) << why;
  }
}

// A failed-unit record with two firmware images and a multi-line error; tests copy it and change
// fields.
station::UnitRecord FailedUnit() {
  station::UnitRecord r;
  r.time = "2026-12-13T08:15:02+01:00";
  r.program = "flash-run-k";
  r.variant = 'K';
  r.version = "1.0.0";
  r.host = "bench-3";
  r.unit = 2;
  r.port = "COM3";
  r.device = "/dev/ttyUSB0";
  r.cable = "usb-Maker_Cable_A1B2-if00-port0";
  // Checksums print as uppercase hex, 0x74F0 as "74F0"; the sha256 strings pass through unchanged.
  r.firmware = {{"writer", 2430, 0x74F0, "11"}, {"rom", 495616, 0x3472, "22"}};
  r.code = 4;
  r.step = "Boot_Check_Loop";
  // As the expectation below shows, OneLine joins the lines with " / " and drops the CR/LF, a
  // line's leading spaces and the empty tail.
  r.error = station::OneLine("Error\r\nCannot make boot mode.\r\n  - Cable, \"power\"\r\n");
  // Printed with three decimals, 5.2125 appears as 5.213 in both spellings.
  r.seconds = 5.2125;
  return r;
}

// CSV fields as a spreadsheet reads them back: quotes, doubled quotes.
std::vector<std::string> SplitCsv(const std::string& line) {
  // Starts with one empty field, so an empty line yields a single empty field rather than none.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Inside quotes, a doubled quote is one literal quote; a,"b ""c""",d splits into a, b "c" and
    // d.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      out.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out.emplace_back();
    } else if (c != '\n') {
      out.back() += c;
    }
  }
  return out;
}

TEST(UnitRecord, FailedUnitInBothSpellings) {
  const station::UnitRecord r = FailedUnit();
  EXPECT_EQ(r.error, "Error / Cannot make boot mode. / - Cable, \"power\"");
  // JSON escapes the inner quotes as \" and keeps unit, size and code as numbers.
  EXPECT_EQ(station::JsonLine(r),
            "{\"time\":\"2026-12-13T08:15:02+01:00\",\"program\":\"flash-run-k\",\"variant\":\"K\",\"version\":\"1.0.0\","
            "\"host\":\"bench-3\",\"unit\":2,\"port\":\"COM3\",\"device\":\"/dev/ttyUSB0\","
            "\"cable\":\"usb-Maker_Cable_A1B2-if00-port0\",\"firmware\":[{\"image\":\"writer\",\"size\":2430,"
            "\"sum\":\"74F0\",\"sha256\":\"11\"},{\"image\":\"rom\",\"size\":495616,\"sum\":\"3472\",\"sha256\":\"22\"}],"
            "\"result\":\"failed\",\"code\":4,\"step\":\"Boot_Check_Loop\","
            "\"error\":\"Error / Cannot make boot mode. / - Cable, \\\"power\\\"\",\"seconds\":5.213}\n");

  const std::vector<std::string> header = SplitCsv(station::CsvHeader());
  const std::string line = station::CsvLine(r);
  // Exactly one newline means the error carries no line break that would split the row.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  const std::vector<std::string> fields = SplitCsv(line);
  // An equal count shows that the comma inside "Cable, " stayed within its quoted field.
  ASSERT_EQ(fields.size(), header.size());
  // Columns are looked up by header name, so these checks hold whatever the column order.
  auto field = [&](const std::string& name) {
    for (size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) return fields[i];
    return std::string("<no column " + name + ">");
  };
  EXPECT_EQ(field("result"), "failed");
  EXPECT_EQ(field("code"), "4");
  EXPECT_EQ(field("step"), "Boot_Check_Loop");
  EXPECT_EQ(field("error"), "Error / Cannot make boot mode. / - Cable, \"power\"");
  EXPECT_EQ(field("rom_sum"), "3472");
  EXPECT_EQ(field("rom_sha256"), "22");
  EXPECT_EQ(field("writer_sha256"), "11");
  EXPECT_EQ(field("cable"), "usb-Maker_Cable_A1B2-if00-port0");
  EXPECT_EQ(field("seconds"), "5.213");

  station::UnitRecord cancelled = r;
  cancelled.code = -2;
  cancelled.cancelled = true;
  cancelled.error = "=cmd()";  // a formula to a spreadsheet: kept as text
  const std::vector<std::string> c = SplitCsv(station::CsvLine(cancelled));
  // These are read by position, so they hold only while result, code and error sit at columns 13,
  // 14 and 16.
  EXPECT_EQ(c[13], "cancelled");
  EXPECT_EQ(c[14], "-2");
  EXPECT_EQ(c[16], "'=cmd()");
}

TEST(UnitRecord, FormatFromTheFileName) {
  const struct {
    const char* name;
    bool known;
    station::RecordFormat format;
  } cases[] = {
      {"day.csv", true, station::RecordFormat::kCsv},       {"DAY.CSV", true, station::RecordFormat::kCsv},
      {"a/day.jsonl", true, station::RecordFormat::kJsonLines}, {"day.ndjson", true, station::RecordFormat::kJsonLines},
      {"day.txt", false, station::RecordFormat::kJsonLines}, {"logs.csv/day", false, station::RecordFormat::kJsonLines},
  };
  for (const auto& c : cases) {
    station::RecordFormat f = station::RecordFormat::kJsonLines;
    // The extension's case does not matter (DAY.CSV), and only the last path part counts, so
    // logs.csv/day gives no format.
    EXPECT_EQ(station::FormatFromName(c.name, f), c.known) << c.name;
    if (c.known) {
      // f is checked only for known names; what it holds otherwise is not asserted.
      EXPECT_EQ(f, c.format) << c.name;
    }
  }
}

// Binary mode keeps the bytes exactly as written, so the newline counts are exact.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder gets one file per day; a CSV file starts with its header, once.
TEST(Recorder, OneFilePerDayWithOneHeader) {
  // The steady-clock count makes the folder differ from run to run, so files from earlier runs add
  // no lines.
  const std::string folder = testing::TempDir() + "station_records_" +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  // The missing deep/er folders are made by Append, which the first call must succeed at.
  const station::Recorder rec = station::Recorder::ToFolder(folder + "/deep/er", "flash-k", station::RecordFormat::kCsv);
  station::UnitRecord r = FailedUnit();
  std::string why;
  ASSERT_TRUE(rec.Append(r, &why)) << why;
  r.unit = 3;
  ASSERT_TRUE(rec.Append(r, &why)) << why;
  // A time on the next day sends the record to that day's own file.
  r.time = "2026-12-14T00:00:01+01:00";
  ASSERT_TRUE(rec.Append(r, &why)) << why;
  const std::string day1 = rec.PathFor("2026-12-13T08:15:02+01:00");
  EXPECT_EQ(day1, folder + "/deep/er" + platform::PathSeparator() + "flash-k-2026-12-13.csv");
  const std::string text = ReadAll(day1);
  EXPECT_EQ(text.find(station::CsvHeader()), 0u);
  EXPECT_EQ(text.find(station::CsvHeader(), 1), std::string::npos);
  // The header plus the two unit lines of the first day.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  const std::string day2 = ReadAll(rec.PathFor(r.time));
  EXPECT_EQ(std::count(day2.begin(), day2.end(), '\n'), 2);  // its own header and the one line

  // A file that cannot be made is said, not thrown.
  const station::Recorder blocked = station::Recorder::ToFile(folder, station::RecordFormat::kJsonLines);
  // ToFile names an existing folder, so opening fails and Append returns false with the path in
  // why.
  EXPECT_FALSE(blocked.Append(r, &why));
  EXPECT_NE(why.find(folder), std::string::npos) << why;
}

// The writer thread appends in the order the records came, and tells each
// record it could not write, once.
TEST(RecordWriter, InOrderAndEachFailureOnce) {
  const std::string folder = testing::TempDir() + "station_writer_" +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  station::UnitRecord r = FailedUnit();
  {
    // Post hands records to the writer's thread, and Drain waits until all of them are handled.
    station::RecordWriter writer(station::Recorder::ToFolder(folder, "flash-k", station::RecordFormat::kJsonLines));
    for (long unit = 1; unit <= 20; ++unit) {
      r.unit = unit;
      writer.Post(r);
    }
    writer.Drain();
    EXPECT_TRUE(writer.TakeFailures().empty());
  }
  const std::string dayFile =
      station::Recorder::ToFolder(folder, "flash-k", station::RecordFormat::kJsonLines).PathFor(r.time);
  std::istringstream lines(ReadAll(dayFile));
  std::string line;
  long expected = 1;
  while (std::getline(lines, line))
    EXPECT_EQ(line.find("\"unit\":" + std::to_string(expected++) + ","), line.find("\"unit\":")) << line;
  // Twenty lines, units 1 through 20.
  EXPECT_EQ(expected, 21);

  // A folder below a file: every record refused, each said once.
  station::RecordWriter blocked(
      station::Recorder::ToFolder(dayFile + "/records", "flash-k", station::RecordFormat::kJsonLines));
  // dayFile is a regular file, so no folder can be made below it and every Append fails.
  for (long unit = 1; unit <= 2; ++unit) {
    r.unit = unit;
    blocked.Post(r);
  }
  blocked.Drain();
  // TakeFailures hands over the collected messages and clears them, so the second call finds none.
  const std::vector<std::string> failures = blocked.TakeFailures();
  ASSERT_EQ(failures.size(), 2u);
  // Each message starts with the port and the unit's number.
  EXPECT_EQ(failures[0].find("COM3: the record of unit 1 was not written: "), 0u) << failures[0];
  EXPECT_EQ(failures[1].find("COM3: the record of unit 2 was not written: "), 0u) << failures[1];
  EXPECT_TRUE(blocked.TakeFailures().empty());
}

}  // namespace
