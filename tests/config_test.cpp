/*
 * Table-driven tests of the configuration reader: each ConfigRow gives a source kind, the file
 * text and the ContextConfig expected after configReadFile. ReadsSettings makes the path: a
 * temporary file holding the text, a directory, or a path that does not exist inside a fresh
 * directory. It then fills the config with a byte pattern, runs the reader under an alarm and
 * compares every field. TearDown removes whatever the fixture made. The withBox, withQuality and
 * withSnap helpers start from kDefaults, so each row states only what it changes. A last test
 * checks that configRead gives the same bytes as reading the system path directly.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "backend/config.h"
#include "test_support.h"

namespace {

// Chooses how ReadsSettings builds the path handed to configReadFile; both non-file kinds expect
// kDefaults, so a path that fails to open or read must still leave defaults in place.
enum ConfigSource {
  kFromFile,       // the row's text written to a temporary file
  kFromMissing,    // a path that does not exist
  kFromDirectory,  // a directory: opens on Linux, but every read fails
};

struct ConfigRow {
  const char* name;
  ConfigSource source;
  std::string text;
  ContextConfig expected;
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const ConfigRow& row, std::ostream* os) { *os << row.name; }

// What the reader leaves when a file sets nothing, as the EmptyFile row shows; the helpers below
// copy it and change only their own fields.
const ContextConfig kDefaults = {0.0249f, 128, 128, 0, 1, 1};

ContextConfig withBox(i32 width, i32 height) {
  ContextConfig c = kDefaults;
  c.maxCachingBoxWidth = width;
  c.maxCachingBoxHeight = height;
  return c;
}

ContextConfig withQuality(f32 quality) {
  ContextConfig c = kDefaults;
  c.curvesQuality = quality;
  return c;
}

ContextConfig withSnap(i32 better, i32 faster, i32 noaa) {
  ContextConfig c = kDefaults;
  c.snapBetter = better;
  c.snapFaster = faster;
  c.snapNoaa = noaa;
  return c;
}

// One physical line of more than 254 characters: the width setting, padding
// up to exactly 254 characters, then a height setting that begins the second
// piece.
std::string longLineInPieces() {
  // The blank after 300 ends the value, so the padding reads like the trailing words of the
  // SeveralBlanksAndTabs row instead of running into the number.
  std::string line = "MAXCACHINGBOXWIDTH 300 ";
  // These 23 characters plus 231 'x' make exactly 254, so the height setting starts right at the
  // second piece.
  line.append(254 - line.size(), 'x');
  return line + "MAXCACHINGBOXHEIGHT 77\n";
}

// A 300-digit value: its first piece is out of range as a whole, and its
// second piece starts with a digit.
std::string longValue() { return "MAXCACHINGBOXWIDTH " + std::string(300, '1') + "\nMAXCACHINGBOXHEIGHT 50\n"; }

std::vector<ConfigRow> configRows() {
  // Quality values clamp to 0..100 (1000 reads as 100, -3 as 0), and the expected floats fit 0.01
  // + 1.49 × (1 − q/100)²; for example, 50 gives 0.01 + 1.49 × 0.25 = 0.3825. Box values must be
  // whole decimal numbers with an optional sign that fit in 32 bits; negatives other than zero are
  // dropped.
  std::vector<ConfigRow> rows = {
      {"MissingFile", kFromMissing, "", kDefaults},
      {"Directory", kFromDirectory, "", kDefaults},
      {"EmptyFile", kFromFile, "", kDefaults},
      {"LowerCaseKeysAndValues", kFromFile,
       "maxcachingboxwidth 300\nallowverticalsnaptopixelbetter true\n"
       "allowverticalsnaptopixelfaster false\n",
       [] {
         // Only the two keys given change; noaa keeps its default of 1 and height stays 128.
         ContextConfig c = withSnap(1, 0, 1);
         c.maxCachingBoxWidth = 300;
         return c;
       }()},
      {"SeveralBlanksAndTabs", kFromFile,
       "MAXCACHINGBOXWIDTH \t  \t4096\nMAXCACHINGBOXHEIGHT\t\t\t 17 trailing words\n", withBox(4096, 17)},
      {"LeadingBlanksAndTabs", kFromFile, "   \t MAXCACHINGBOXHEIGHT 64\n\t\tALLOWVERTICALSNAPTOPIXELNOAA FALSE\n",
       [] {
         ContextConfig c = withSnap(0, 1, 0);
         c.maxCachingBoxHeight = 64;
         return c;
       }()},
      {"CrLfLineEnds", kFromFile,
       "MAXCACHINGBOXWIDTH 200\r\nCURVESQUALITY 50\r\nALLOWVERTICALSNAPTOPIXELBETTER TRUE\r\n",
       [] {
         // The \r before each line end must not spoil a value: 200, quality 50 (0.3825) and TRUE
         // all take, while faster and noaa keep their defaults.
         ContextConfig c = withSnap(1, 1, 1);
         c.maxCachingBoxWidth = 200;
         c.curvesQuality = 0.3825f;
         return c;
       }()},
      {"KeyTwiceTakesLastValidValue", kFromFile,
       "MAXCACHINGBOXWIDTH 10\nMAXCACHINGBOXWIDTH 20\nMAXCACHINGBOXWIDTH 5000\n"
       "ALLOWVERTICALSNAPTOPIXELFASTER FALSE\nALLOWVERTICALSNAPTOPIXELFASTER maybe\n",
       [] {
         // 5000 is above the 4096 that Box4096 accepts and is rejected like 40961, so 20 stands;
         // "maybe" leaves faster at the earlier FALSE.
         ContextConfig c = withSnap(0, 0, 1);
         c.maxCachingBoxWidth = 20;
         return c;
       }()},
      {"LastLineWithoutLineEnd", kFromFile, "MAXCACHINGBOXWIDTH 42", withBox(42, 128)},
      {"Box4096", kFromFile, "MAXCACHINGBOXWIDTH 4096\nMAXCACHINGBOXHEIGHT 4096\n", withBox(4096, 4096)},
      {"Box40961KeepsPreviousValue", kFromFile,
       "MAXCACHINGBOXWIDTH 300\nMAXCACHINGBOXWIDTH 40961\nMAXCACHINGBOXHEIGHT 40961\n", withBox(300, 128)},
      {"BoxNegativeIgnored", kFromFile, "MAXCACHINGBOXWIDTH -5\nMAXCACHINGBOXHEIGHT -0005\n", withBox(128, 128)},
      {"BoxZero", kFromFile, "MAXCACHINGBOXWIDTH 0\nMAXCACHINGBOXHEIGHT 0000\n", withBox(0, 0)},
      // A value that is not a whole number leaves the setting as it was.
      {"BoxWithoutDigitsIgnored", kFromFile, "MAXCACHINGBOXWIDTH abc\n", withBox(128, 128)},
      {"BoxNotAWholeNumberKeepsItsValue", kFromFile,
       "MAXCACHINGBOXWIDTH 200\nMAXCACHINGBOXWIDTH 12abc\nMAXCACHINGBOXWIDTH 1.5\nMAXCACHINGBOXWIDTH = 64\n"
       "MAXCACHINGBOXHEIGHT 0x10\nMAXCACHINGBOXHEIGHT -\nMAXCACHINGBOXHEIGHT +\nMAXCACHINGBOXHEIGHT 5-\n",
       withBox(200, 128)},
      {"BoxWithSign", kFromFile, "MAXCACHINGBOXWIDTH +64\nMAXCACHINGBOXHEIGHT -0\n", withBox(64, 0)},
      // 2^32 + 100 and -(2^32 - 100) would wrap around to 100 in 32 bits.
      {"BoxTooLongToFitIgnored", kFromFile, "MAXCACHINGBOXWIDTH 4294967396\nMAXCACHINGBOXHEIGHT -4294967196\n",
       withBox(128, 128)},
      {"CurvesQuality1000ReadAs100", kFromFile, "CURVESQUALITY 1000\n", withQuality(0.01f)},
      {"CurvesQuality100", kFromFile, "CURVESQUALITY 100\n", withQuality(0.01f)},
      {"CurvesQuality90", kFromFile, "CURVESQUALITY 0\nCURVESQUALITY 90\n", withQuality(0.0249f)},
      {"CurvesQuality50", kFromFile, "CURVESQUALITY 50\n", withQuality(0.3825f)},
      {"CurvesQuality0", kFromFile, "CURVESQUALITY 0\n", withQuality(1.5f)},
      {"CurvesQualityNegative", kFromFile, "CURVESQUALITY -3\n", withQuality(1.5f)},
      {"CurvesQualityWithoutDigitsIgnored", kFromFile, "curvesquality fine\n", kDefaults},
      {"CurvesQualityEqualsSignIgnored", kFromFile, "CURVESQUALITY = 90\n", kDefaults},
      {"CurvesQualityNotAWholeNumberKeepsItsValue", kFromFile,
       "CURVESQUALITY 50\nCURVESQUALITY abc\nCURVESQUALITY = 10\nCURVESQUALITY 90abc\nCURVESQUALITY 9.5\n"
       "CURVESQUALITY -\nCURVESQUALITY 1e2\n",
       withQuality(0.3825f)},
      {"CurvesQualityWithSign", kFromFile, "CURVESQUALITY +50\n", withQuality(0.3825f)},
      {"SnapTrueAndFalse", kFromFile,
       "ALLOWVERTICALSNAPTOPIXELBETTER TRUE\nALLOWVERTICALSNAPTOPIXELFASTER false\n"
       "ALLOWVERTICALSNAPTOPIXELNOAA False\n",
       withSnap(1, 0, 0)},
      {"SnapOtherWordIgnored", kFromFile,
       "ALLOWVERTICALSNAPTOPIXELBETTER maybe\nALLOWVERTICALSNAPTOPIXELFASTER 0\n"
       "ALLOWVERTICALSNAPTOPIXELNOAA FALSEHOOD\n",
       kDefaults},
      {"LineStartingWithDigitOrSymbol", kFromFile,
       "1MAXCACHINGBOXWIDTH 5\n#MAXCACHINGBOXWIDTH 6\n_MAXCACHINGBOXHEIGHT 7\n"
       "-CURVESQUALITY 50\n[ALLOWVERTICALSNAPTOPIXELFASTER FALSE\n",
       kDefaults},
      // A key without a value is ignored like any value that does not parse.
      {"KeyWithoutValue", kFromFile,
       "MAXCACHINGBOXWIDTH\nMAXCACHINGBOXHEIGHT   \t\r\nALLOWVERTICALSNAPTOPIXELFASTER \n"
       "CURVESQUALITY",
       kDefaults},
      {"UnknownKey", kFromFile,
       "MAXCACHINGBOXDEPTH 5\nMAXCACHINGBOXWIDTHX 6\nMAXCACHINGBOX 7\nCURVES 50\n"
       "MAXCACHINGBOXHEIGHT 99\n",
       withBox(128, 99)},
      {"LongLineReadInPieces", kFromFile, longLineInPieces(), withBox(300, 77)},
      {"LongValueNotCutShort", kFromFile, longValue(), withBox(128, 50)},
  };
  return rows;
}

// Owns at most one temporary file and one directory per test and keeps their paths, so the
// returned C strings stay valid until TearDown removes them.
class ConfigFileTest : public RowTest<ConfigRow> {
 protected:
  void TearDown() override {
    // Each path is set only after its file or directory exists, so an empty path means there is
    // nothing to remove.
    if (!filePath_.empty()) unlink(filePath_.c_str());
    if (!dirPath_.empty()) rmdir(dirPath_.c_str());
  }

  // A fresh directory under the test temporary directory.
  const char* makeDirectory() {
    std::string pattern = testing::TempDir() + "zn_config_XXXXXX";
    // mkdtemp and mkstemp rewrite the trailing XXXXXX in place, so they need a writable,
    // NUL-terminated copy of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // A nullptr return makes the caller's ASSERT_NE fail the row.
    if (mkdtemp(buffer.data()) == nullptr) return nullptr;
    dirPath_ = buffer.data();
    return dirPath_.c_str();
  }

  const char* makeFile(const std::string& text) {
    std::string pattern = testing::TempDir() + "zn_config_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) return nullptr;
    // The path is kept before writing, so even a short write leaves the file for TearDown to
    // unlink.
    filePath_ = buffer.data();
    const ssize_t written = write(fd, text.data(), text.size());
    close(fd);
    // A short write yields nullptr, which fails the ASSERT in ReadsSettings.
    if (written != static_cast<ssize_t>(text.size())) return nullptr;
    return filePath_.c_str();
  }

  std::string filePath_;
  std::string dirPath_;
};

ROW_TEST(ConfigFileTest, ReadsSettings) {
  const ConfigRow& row = GetParam();
  // Declared outside the switch so the string behind path outlives the call to configReadFile.
  std::string missing;
  const char* path = nullptr;
  switch (row.source) {
    case kFromFile:
      path = makeFile(row.text);
      break;
    case kFromDirectory:
      path = makeDirectory();
      break;
    case kFromMissing: {
      // The fresh directory is empty, so absent.conf inside it cannot exist, and TearDown can
      // still rmdir it.
      const char* dir = makeDirectory();
      ASSERT_NE(dir, nullptr);
      missing = std::string(dir) + "/absent.conf";
      path = missing.c_str();
      break;
    }
  }
  ASSERT_NE(path, nullptr);

  // Starting from 0x5A bytes, any field the reader skips shows the fill pattern instead of the
  // expected value; this is how the MissingFile and Directory rows require defaults even when
  // nothing is read.
  ContextConfig config;
  std::memset(&config, 0x5A, sizeof config);  // every field must be written
  // A reader that never stops is killed by the alarm instead of hanging the
  // whole suite.
  alarm(10);
  configReadFile(&config, path);
  // Cancels the pending alarm so it cannot fire during a later test.
  alarm(0);

  // FLOAT_EQ allows a few ULPs, so a quality the reader computes need not match the literal bit
  // for bit.
  EXPECT_FLOAT_EQ(config.curvesQuality, row.expected.curvesQuality);
  EXPECT_EQ(config.maxCachingBoxWidth, row.expected.maxCachingBoxWidth);
  EXPECT_EQ(config.maxCachingBoxHeight, row.expected.maxCachingBoxHeight);
  EXPECT_EQ(config.snapBetter, row.expected.snapBetter);
  EXPECT_EQ(config.snapFaster, row.expected.snapFaster);
  EXPECT_EQ(config.snapNoaa, row.expected.snapNoaa);
}

// Runs ReadsSettings once for each row of the table.
INSTANTIATE_ROWS(Rows, ConfigFileTest, configRows());

// configRead is configReadFile of the system file, whatever that file holds
// on the machine running the test.
TEST(ConfigRead, ReadsTheSystemFile) {
  // Pins the path that configRead is expected to read.
  EXPECT_STREQ(kConfigSystemPath, "/etc/zentrova.conf");
  ContextConfig fromSystem;
  ContextConfig fromPath;
  // Different fill bytes, so a match cannot come from bytes that neither call touched.
  std::memset(&fromSystem, 0x5A, sizeof fromSystem);
  std::memset(&fromPath, 0xA5, sizeof fromPath);
  configRead(&fromSystem);
  configReadFile(&fromPath, kConfigSystemPath);
  // Compares the whole object byte for byte, covering every field at once.
  EXPECT_EQ(std::memcmp(&fromSystem, &fromPath, sizeof fromSystem), 0);
}

}  // namespace
