/*
 * Checks how a dcraw listing becomes exposure settings, first line by line and then through a fake
 * converter. Single lines go through split_string and apply_listing_line into an ExifTexts, which
 * is compared field by field with an expected copy, and the command builders are compared as
 * joined words or vectors. The probe tests join both halves: a fake dcraw prints a listing,
 * get_EXIF or probe_full_size reads it, and the recorded calls, the texts and the emptied
 * directory are checked. Probes run in a working directory, which their fixture restores
 * afterwards.
 */
#include <gtest/gtest.h>

#include "assembly/reference/exif.h"
#include "support/numtext.h"
#include "support/platform.h"
#include "testsupport/fakes.h"
#include "testsupport/testsupport.h"

namespace {

using Field = std::string ExifTexts::*;

// Every text set to a marker, so that a rule that must set nothing shows.
ExifTexts marked() {
  ExifTexts t;
  for (Field f :
       {&ExifTexts::W_Check, &ExifTexts::H_Check, &ExifTexts::Iso, &ExifTexts::Aperture,
        &ExifTexts::Shutter, &ExifTexts::Focal_Length, &ExifTexts::Camera_Type,
        &ExifTexts::CamMl_01, &ExifTexts::CamMl_02, &ExifTexts::CamMl_03, &ExifTexts::CamMl_04,
        &ExifTexts::DcrawMl_01, &ExifTexts::DcrawMl_02, &ExifTexts::DcrawMl_03}) {
    t.*f = "old";
  }
  return t;
}

// Compares the same fourteen texts that marked() fills. A text added to ExifTexts has to be added
// in both places, or a rule that wrongly changes it would go unnoticed.
bool same(const ExifTexts& a, const ExifTexts& b) {
  return a.W_Check == b.W_Check && a.H_Check == b.H_Check && a.Iso == b.Iso &&
         a.Aperture == b.Aperture && a.Shutter == b.Shutter && a.Focal_Length == b.Focal_Length &&
         a.Camera_Type == b.Camera_Type && a.CamMl_01 == b.CamMl_01 && a.CamMl_02 == b.CamMl_02 &&
         a.CamMl_03 == b.CamMl_03 && a.CamMl_04 == b.CamMl_04 && a.DcrawMl_01 == b.DcrawMl_01 &&
         a.DcrawMl_02 == b.DcrawMl_02 && a.DcrawMl_03 == b.DcrawMl_03;
}

// One listing line with the texts it must change. Field is a pointer to member, so a case can name
// its target as data; a text that is not named must still hold "old" afterwards.
struct LineCase {
  const char* line;
  const char* extension;
  ListingRules rules;
  std::vector<std::pair<Field, std::string>> set;  // empty: the line sets nothing
};

// The extension decides some rules: "Output size" counts for CR2 but not for ARW, and an ISO of 0
// becomes 100 for NEF but stays 0 for CR2. A shutter fraction is divided out and kept to six
// significant digits, so 1/60.0 gives 0.0166667, while a time without a slash keeps its text, as
// in "2.0". A size or multiplier line with too few numbers sets nothing, not even the texts it has
// numbers for.
TEST(ListingRules, EachLineSetsExactlyItsTexts) {
  const ListingRules all = ListingRules::WithMultipliers;
  const std::vector<LineCase> cases = {
      {"Output size:  2816 x 1880",
       "CR2",
       all,
       {{&ExifTexts::W_Check, "2816"}, {&ExifTexts::H_Check, "1880"}}},
      {"Output size:  2816 x 1880", "ARW", all, {}},
      {"Output size:  2816 x 1880", "cr2", all, {}},  // extensions are case-sensitive
      {"Full size:  4000 x 3000",
       "cr2",
       all,
       {{&ExifTexts::W_Check, "4000"}, {&ExifTexts::H_Check, "3000"}}},
      {"Full size:  4000 x 3000", "DNG", all, {}},
      {"Output size: 2816 x", "CR2", all, {}},
      {"ISO speed: 0", "NEF", all, {{&ExifTexts::Iso, "100"}}},
      {"ISO speed: abc", "NEF", all, {{&ExifTexts::Iso, "100"}}},
      {"ISO speed: 0", "CR2", all, {{&ExifTexts::Iso, "0"}}},
      {"ISO speed: 400", "NEF", all, {{&ExifTexts::Iso, "400"}}},
      {"ISO speed:", "CR2", all, {}},
      {"Aperture: f/5.6", "CR2", all, {{&ExifTexts::Aperture, "5.6"}}},
      {"Aperture: f/", "CR2", all, {{&ExifTexts::Aperture, ""}}},
      {"Shutter: 1/200.0 sec", "CR2", all, {{&ExifTexts::Shutter, "0.005"}}},
      {"Shutter: 1/60.0 sec", "CR2", all, {{&ExifTexts::Shutter, "0.0166667"}}},
      {"Shutter: 1/3.2 sec", "CR2", all, {{&ExifTexts::Shutter, "0.3125"}}},
      {"Shutter: 2.0 sec", "CR2", all, {{&ExifTexts::Shutter, "2.0"}}},
      {"Shutter: 5", "CR2", all, {{&ExifTexts::Shutter, "5"}}},
      {"Shutter:", "CR2", all, {}},
      {"Camera: A B C", "CR2", all, {{&ExifTexts::Camera_Type, "A_B_C"}}},
      {"Focal length: 35.0 mm", "CR2", all, {{&ExifTexts::Focal_Length, "35.0"}}},
      {"Focal length:", "CR2", all, {}},
      {"Camera multipliers: 2.000000 1.000000 1.600000 0.000000",
       "DNG",
       all,
       {{&ExifTexts::CamMl_01, "2.000000"},
        {&ExifTexts::CamMl_02, "1.000000"},
        {&ExifTexts::CamMl_03, "1.600000"},
        {&ExifTexts::CamMl_04, "0.000000"}}},
      {"Camera multipliers: 2 1 1.6", "DNG", all, {}},
      {"Camera multipliers: 2 1 1.6 0", "DNG", ListingRules::WithoutMultipliers, {}},
      {"Daylight multipliers: 2.5 1 1.25",
       "DNG",
       all,
       {{&ExifTexts::DcrawMl_01, "2.5"},
        {&ExifTexts::DcrawMl_02, "1"},
        {&ExifTexts::DcrawMl_03, "1.25"}}},
      {"Daylight multipliers: 2.5 1 1.25", "DNG", ListingRules::WithoutMultipliers, {}},
      {"Camera", "DNG", all, {}},
      {"   ", "DNG", all, {}},
  };
  for (const LineCase& c : cases) {
    // Both copies start from the marker, so they can differ after the call just where the rule and
    // the case disagree.
    ExifTexts expected = marked();
    for (const auto& s : c.set) expected.*(s.first) = s.second;
    ExifTexts texts = marked();
    apply_listing_line(split_string(c.line), c.extension, texts, c.rules);
    EXPECT_TRUE(same(texts, expected)) << c.line << " (" << c.extension << ")";
  }
}

// All lines go into one ExifTexts, as when several exposures are probed in turn. The calls leave
// out the rules argument and so use its default.
TEST(ListingRules, LaterLinesOverrideAndMissingLinesKeepEarlierValues) {
  ExifTexts t;
  for (const char* line : {"Camera: First Body", "Camera: Second", "ISO speed: 200"}) {
    apply_listing_line(split_string(line), "CR2", t);
  }
  // A second exposure's listing without ISO or multipliers keeps the first's.
  apply_listing_line(split_string("Shutter: 1/4.0 sec"), "CR2", t);
  EXPECT_EQ(t.Camera_Type, "Second");
  EXPECT_EQ(t.Iso, "200");
  EXPECT_EQ(t.Shutter, "0.25");
}

// The switch is compared with the exact text "True": the listing command for "true" gets -h, the
// half-size option, just as "False" does in the conversion. The four camera multipliers follow -r
// in the order 01 to 04.
TEST(OutsideCommands, ArgumentVectors) {
  ExifTexts t;
  t.CamMl_01 = "2.0";
  t.CamMl_02 = "1.0";
  t.CamMl_03 = "1.6";
  t.CamMl_04 = "0.0";
  EXPECT_EQ(join_words(listing_command("/s", "shot1.DNG", "True")), "/s/bin/dcraw -i -v shot1.DNG");
  EXPECT_EQ(join_words(listing_command("/s", "shot1.DNG", "true")),
            "/s/bin/dcraw -i -v -h shot1.DNG");
  EXPECT_EQ(join_words(conversion_command("/s", "True", t, "shot1", "DNG")),
            "/s/bin/dcraw -g 1 1 -W -M -6 -r 2.0 1.0 1.6 0.0 shot1.DNG");
  EXPECT_EQ(join_words(conversion_command("/s", "False", t, "shot1", "DNG")),
            "/s/bin/dcraw -g 1 1 -W -M -6 -h -r 2.0 1.0 1.6 0.0 shot1.DNG");
  // Multipliers still empty leave no empty arguments behind.
  EXPECT_EQ(
      conversion_command("/s", "True", ExifTexts{}, "a", "CR2"),
      (std::vector<std::string>{"/s/bin/dcraw", "-g", "1", "1", "-W", "-M", "-6", "-r", "a.CR2"}));
  // A start-up folder with a blank stays one word.
  EXPECT_EQ(outside_command("/my dir", "pvalue", "-r  -dd")[0], "/my dir/bin/pvalue");
  // The options are split at runs of blanks, so the double blank adds no empty word: the program,
  // -r and -dd make three.
  EXPECT_EQ(outside_command("/my dir", "pvalue", "-r  -dd").size(), 3u);
}

// Working directory is state of the whole process. It is noted when the fixture is built, before a
// test body can change it, and restored in TearDown even if an assertion ended the test early, so
// later tests start from the same place.
class ProbeTest : public ::testing::Test {
 protected:
  void TearDown() override { enter_directory(start_, "exif_tests"); }
  std::string start_ = current_directory();
};

TEST_F(ProbeTest, RunsTheListingReadsItAndDeletesIt) {
  StartupDir s;
  make_dir(s.work());
  s.fake("dcraw", {{"-i",
                    "Camera: Kerlo Synthetic S1\nISO speed: 100\nShutter: 1/1024.0 sec\n"
                    "Aperture: f/8.0\nOutput size:   64 x 48\n"
                    "Camera multipliers: 2.000000 1.000000 1.600000 0.000000",  // no last line end
                    false, "", "", 0}});
  ExifTexts t;
  // Here the working directory is an argument, unlike in probe_full_size. "False" asks for half
  // size, which shows as -h in the recorded call.
  get_EXIF("shot1.DNG", t, s.work(), s.path(), "False");
  const auto calls = s.calls("dcraw");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(join_words(calls[0]), s.bin() + "/dcraw -i -v -h shot1.DNG");
  // The recorded directory has no final separator while work() ends with one, so it is added
  // before comparing.
  EXPECT_EQ(read_recorded_dirs(s.record_of("dcraw"))[0] + "/", s.work());
  EXPECT_EQ(list_dir(s.work()), std::vector<std::string>{});  // listing deleted
  EXPECT_EQ(t.W_Check, "64");
  EXPECT_EQ(t.H_Check, "48");
  // 1/1024 is 0.0009765625; six significant digits leave 0.000976562.
  EXPECT_EQ(t.Shutter, "0.000976562");
  EXPECT_EQ(t.Camera_Type, "Kerlo_Synthetic_S1");
  // The multipliers stand on the last line, which has no line end, so this shows that an
  // unterminated line is still read.
  EXPECT_EQ(t.CamMl_04, "0.000000");
}

TEST_F(ProbeTest, MissingListingReportsTheDeletionAndKeepsTheTexts) {
  StartupDir s;
  make_dir(s.work());
  s.fake("dcraw");  // prints nothing: an empty listing
  ExifTexts t = marked();
  testing::internal::CaptureStderr();
  get_EXIF("shot1.DNG", t, s.work(), s.path(), "True");
  // An empty listing is still a file, so its deletion succeeds and nothing is reported.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(same(t, marked()));

  // A converter that leaves no listing behind: its deletion fails and is
  // reported, and the probe goes on.
  // (The fake above replaced the link to the real converter; this rewrites it.)
  write_file(s.bin() + "/dcraw", "#!/bin/sh\nrm -f shot1.txt\n");
  // The script removes shot1.txt, the listing named after the picture, while it runs. The later
  // deletion then finds no file, which gives the system's "No such file" text below.
  testing::internal::CaptureStderr();
  get_EXIF("shot1.DNG", t, s.work(), s.path(), "True");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error deleting file: No such file or directory\n");
  EXPECT_TRUE(same(t, marked()));
}

TEST_F(ProbeTest, FullSizeProbeListsWithoutHalfSizeAndLeavesTheMultipliers) {
  StartupDir s;
  make_dir(s.work());
  s.fake("dcraw", {{"-i",
                    "Shutter: 1/60.0 sec\nFull size:   128 x 96\nOutput size:   128 x 96\n"
                    "Camera multipliers: 2.000000 1.000000 1.600000 0.000000\n"
                    "Daylight multipliers: 2.5 1 1.25\n",
                    false, "", "", 0}});
  // probe_full_size takes no working directory, so the test has to enter it first for the listing
  // to be written and deleted there.
  enter_directory(s.work(), "exif_tests");
  for (const char* file : {"shot1.DNG", "a.jpg"}) {
    ExifTexts t = marked();
    probe_full_size(file, t, s.path());
    // The listing does hold both multiplier lines, yet those texts must keep "old"; the shutter
    // and the size alone change. Both names give the same result, so the size is taken for .jpg as
    // well as for .DNG.
    ExifTexts expected = marked();
    expected.Shutter = "0.0166667";
    expected.W_Check = "128";
    expected.H_Check = "96";
    EXPECT_TRUE(same(t, expected)) << file;
  }
  const auto calls = s.calls("dcraw");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(join_words(calls[0]), s.bin() + "/dcraw -i -v shot1.DNG");
  EXPECT_EQ(join_words(calls[1]), s.bin() + "/dcraw -i -v a.jpg");
  EXPECT_EQ(list_dir(s.work()), std::vector<std::string>{});
}

}  // namespace
