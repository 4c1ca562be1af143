// The facts of a header's info record, and qvhost info's two forms of them.
#include <gtest/gtest.h>

#include <cstring>

#include "host/disc_facts.h"
#include "host/info_format.h"
#include "pcdlib/pcdlib.h"

namespace {

// Raw bytes of one info record, all zero at first, so a test sets just the fields it cares about
// by offset. The tests pass the bytes to FactsFromRecord along with a level mask, then check the
// facts themselves or the text and JSON made from them.
struct Record {
    uint8_t bytes[PCD_IMAGE_INFO_SIZE] = {};
    // Fills the whole field with blanks before copying, so a second call leaves nothing of a
    // longer earlier text. No terminator is written: RIGHTS01.TXT takes up all 12 bytes of its
    // field. The text must not be longer than size, or it runs on into the next field.
    void Text(int offset, int size, const char* text) {
        std::memset(bytes + offset, ' ', size);
        std::memcpy(bytes + offset, text, std::strlen(text));
    }
    // Low byte first, and bits above 16 are dropped: 321 is 0x0141 and is stored as 41 01.
    void Le16(int offset, uint32_t v) {
        bytes[offset] = v & 0xFF;
        bytes[offset + 1] = (v >> 8) & 0xFF;
    }
    // Low half first, so all four bytes run from lowest to highest: 4567890 is 0x0045B352 and is
    // stored as 52 B3 45 00.
    void Le32(int offset, uint32_t v) {
        Le16(offset, v & 0xFFFF);
        Le16(offset + 2, v >> 16);
    }
};

// Every field set, as the access library fills the record (pcdlib.h).
Record Full() {
    Record r;
    r.bytes[0] = 1, r.bytes[1] = 2;  // format 1.2
    r.bytes[2] = 3, r.bytes[3] = 4;  // release 3.4
    // Binary-coded decimal, whole part then hundredths: 01 25 reads as "1.25".
    r.bytes[4] = 0x01, r.bytes[5] = 0x25;
    r.Le32(6, 831211200);   // 1996-05-04 12:00:00 UTC
    r.Le32(10, 831285000);  // 1996-05-05 08:30:00 UTC
    r.bytes[14] = 1;
    r.Text(15, 20, "PHOTO CD MASTER");
    r.Text(35, 20, "ACME SCAN");
    r.Text(55, 16, "FS 2000");
    r.Text(71, 4, "2.1");
    r.Text(75, 8, "19950815");
    r.Text(83, 20, "SN-0042");
    r.bytes[103] = 0x11, r.bytes[104] = 0x75;  // 11.75 um
    r.Text(105, 20, "PIW 4200");
    r.bytes[125] = 4;
    // The quotes and the backslash are there for the two output forms: text shows them as they
    // are, JSON has to escape them.
    r.Text(158, 60, "Lab \"Zuz\" \\ Foto");
    r.Le16(218, 321);
    r.bytes[220] = 3;
    r.bytes[221] = 5;
    r.bytes[223] = 0x01;
    r.Text(224, 12, "RIGHTS01.TXT");
    r.bytes[236] = 1;
    r.Le16(237, 7);
    r.bytes[239] = 9;
    r.Le32(240, 4567890);
    return r;
}

// Bit n stands for level n, and bit 0 is not used: 0x3E has bits 1 to 5 set, BASE/16 to BASE*16.
constexpr uint32_t kAllLevels = 0x3E;

TEST(DiscFacts, EveryFieldOfTheRecord) {
    const host::DiscFacts f = host::FactsFromRecord(Full().bytes, kAllLevels);
    EXPECT_EQ(f.formatVersion, "1.2");
    EXPECT_EQ(f.softwareRelease, "3.4");
    EXPECT_EQ(f.magnification, "1.25");
    EXPECT_EQ(f.scanTime, 831211200);
    EXPECT_EQ(f.modificationTime, 831285000);
    EXPECT_EQ(f.medium, 1);
    EXPECT_EQ(f.productType, "PHOTO CD MASTER");
    EXPECT_EQ(f.scannerVendor, "ACME SCAN");
    EXPECT_EQ(f.scannerProduct, "FS 2000");
    EXPECT_EQ(f.scannerFirmware, "2.1");
    EXPECT_EQ(f.scannerFirmwareDate, "19950815");
    EXPECT_EQ(f.scannerSerial, "SN-0042");
    EXPECT_EQ(f.pixelSizeHundredths, 1175);
    EXPECT_EQ(f.workstation, "PIW 4200");
    EXPECT_EQ(f.photofinisherCharSet, 4);
    EXPECT_EQ(f.photofinisher, "Lab \"Zuz\" \\ Foto");
    EXPECT_EQ(f.filmTerm, 321);
    EXPECT_EQ(f.rotation, 3);
    EXPECT_EQ(f.copyrightStatus, 0x01);
    EXPECT_EQ(f.copyrightFile, "RIGHTS01.TXT");
    EXPECT_TRUE(f.sceneBalance);
    EXPECT_EQ(f.sceneBalanceRevision, 7);
    EXPECT_EQ(f.sceneBalanceCommand, 9);
    EXPECT_EQ(f.fileSize, 4567890);
    EXPECT_EQ(host::CopyrightText(f), "restrictions apply, see RIGHTS/RIGHTS01.TXT");
}

// Covers the different ways a field can be unset: all ones, blanks, zero, or digits that are not
// decimal. What the test doesn't set stays zero, which is how the pixel size and the scene balance
// come to be absent in the first pass.
TEST(DiscFacts, UnsetFieldsAreAbsent) {
    Record r;
    r.Le32(6, 0xFFFFFFFF);
    r.Le32(10, 0xFFFFFFFF);
    r.Text(35, 20, "");
    // The low digit is A, so the magnification as a whole becomes empty rather than partly read.
    r.bytes[4] = 0x1A;  // not BCD
    r.bytes[223] = 0xFF;
    r.Text(224, 12, "RIGHTS01.TXT");
    r.Le16(218, 0xFFFF);
    host::DiscFacts f = host::FactsFromRecord(r.bytes, 0x0E);
    EXPECT_FALSE(f.scanTime);
    EXPECT_FALSE(f.modificationTime);
    EXPECT_EQ(f.scannerVendor, "") << "blank";
    EXPECT_EQ(f.magnification, "");
    EXPECT_FALSE(f.pixelSizeHundredths) << "0 is no size";
    EXPECT_FALSE(f.filmTerm);
    EXPECT_FALSE(f.sceneBalance);
    EXPECT_EQ(host::CopyrightText(f), "") << "status 0xFF: not specified, whatever the name";
    r.bytes[103] = 0x0A;  // not BCD
    // Zero counts as no film term, just as 0xFFFF did above.
    r.Le16(218, 0);
    f = host::FactsFromRecord(r.bytes, 0x0E);
    EXPECT_FALSE(f.pixelSizeHundredths);
    EXPECT_FALSE(f.filmTerm);
    // Now the status does restrict, but the file name is blank, so the text ends before the "see"
    // part.
    r.bytes[223] = 0x01;
    r.Text(224, 12, "");
    EXPECT_EQ(host::CopyrightText(host::FactsFromRecord(r.bytes, 0x0E)), "restrictions apply");
}

TEST(DiscFacts, TextsAreSafeEverywhere) {
    // Stored bytes and the text wanted. Trailing blanks go, and controls, including 0x7F and 0x9B,
    // become a visible \x and two hex digits. Bytes such as E9 are read as Latin-1 and come out as
    // UTF-8, here C3 A9.
    const std::pair<std::string, std::string> table[] = {
        {"PLAIN   ", "PLAIN"},
        {"CUT\0AFTER", "CUT"},
        {"\x1B[2J", "\\x1B[2J"},
        {"bell\a\x7F\x9B", "bell\\x07\\x7F\\x9B"},
        {"Caf\xE9 \xA9", "Caf\xC3\xA9 \xC2\xA9"},
        {"    ", ""},
    };
    for (const auto& [stored, want] : table)
        EXPECT_EQ(host::CleanText(reinterpret_cast<const uint8_t*>(stored.data()), stored.size()),
                  want)
            << stored;
}

TEST(DiscFacts, LevelsHeldWithUprightSizes) {
    host::DiscFacts f;
    f.levelMask = 0x0E;  // BASE/16 to BASE
    f.rotation = 1;
    const std::vector<host::LevelSize> levels = host::LevelsOf(f);
    // An assertion that ends the test, since the lines below index up to levels[2].
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0].level, 1);
    EXPECT_EQ(levels[2].level, 3);
    EXPECT_EQ(levels[2].width, 512) << "a quarter turn makes it portrait";
    EXPECT_EQ(levels[2].height, 768);
    EXPECT_EQ(host::HighestLevel(f), 3);
    // A half turn keeps level 5 at its stored 3072 x 2048, while three quarter turns swap the
    // sides, so the width is 2048.
    EXPECT_EQ(host::UprightSize(5, 2).width, 3072);
    EXPECT_EQ(host::UprightSize(5, 3).width, 2048);
}

// The caller picks the separator within the date and the one between date and time. Zero is a real
// time, the start of 1970, so an unset time in a record is marked by 0xFFFFFFFF instead.
TEST(DiscFacts, TimesInUtcInTheThreeForms) {
    EXPECT_EQ(host::TimeText(831211200, "-", " "), "1996-05-04 12:00:00");
    EXPECT_EQ(host::TimeText(831211200, "-", "T"), "1996-05-04T12:00:00");
    EXPECT_EQ(host::TimeText(831211200, ":", " "), "1996:05:04 12:00:00");
    EXPECT_EQ(host::TimeText(0, "-", " "), "1970-01-01 00:00:00");
}

TEST(DiscFacts, NamesOfMediaAndTurns) {
    EXPECT_EQ(host::MediumName(0), "colour negative film");
    EXPECT_EQ(host::MediumName(6), "black-and-white hard copy");
    EXPECT_EQ(host::MediumName(8), "synthetic image");
    // A number without a name still gives a text, with the number in it.
    EXPECT_EQ(host::MediumName(200), "unknown medium 200");
    // TurnName gives a C string, so the characters have to be compared; EXPECT_EQ would compare
    // addresses.
    EXPECT_STREQ(host::TurnName(1), "a quarter turn counter-clockwise");
    EXPECT_STREQ(host::TurnName(3), "a quarter turn clockwise");
}

TEST(InfoFormat, TextShowsEveryFactAndEscapesControls) {
    Record r = Full();
    // A terminal's set-title sequence, escape to bell. It replaces the workstation name from
    // Full(), and must come out as visible text.
    r.Text(105, 20, "PIW\x1B]0;x\a");
    const std::string text =
        host::FactsAsText("roll/IMG0001.PCD", host::FactsFromRecord(r.bytes, kAllLevels));
    // Each part is looked for on its own, so the order of lines is free but the spacing inside a
    // part is not. Sizes are upright ones: rotation 3 turns the stored 192 x 128 of BASE/16 into
    // 128 x 192.
    for (const char* part :
         {"roll/IMG0001.PCD\n", "BASE/16 128 x 192", "BASE*16 2048 x 3072",
          "turned a quarter turn clockwise to be upright (stored 3072 x 2048)",
          "scanned          1996-05-04 12:00:00 UTC", "modified         1996-05-05 08:30:00 UTC",
          "colour reversal film", "PHOTO CD MASTER", "ACME SCAN FS 2000", "2.1 (19950815)",
          "SN-0042", "11.75 µm at BASE*16", "PIW\\x1B]0;x\\x07", "Lab \"Zuz\" \\ Foto",
          "film term        321", "revision 7, command 9",
          "restrictions apply, see RIGHTS/RIGHTS01.TXT",
          "version 1.2, software release 3.4, magnification 1.25", "4,567,890 bytes"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
    EXPECT_EQ(text.find('\a'), std::string::npos);
}

TEST(InfoFormat, TextLeavesOutWhatIsNotRecorded) {
    Record r;
    r.Le32(6, 0xFFFFFFFF);
    r.Le32(10, 0xFFFFFFFF);
    r.bytes[223] = 0xFF;
    const std::string text = host::FactsAsText("x.pcd", host::FactsFromRecord(r.bytes, 0x0E));
    // These words may not occur anywhere in the output, so a new label or message that contains
    // one of them fails here too.
    for (const char* absent : {"scanned", "modified", "scanner", "photofinisher", "film term"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
    EXPECT_NE(text.find("copyright        not specified"), std::string::npos) << text;
    EXPECT_NE(text.find("scene balance    none"), std::string::npos) << text;
}

TEST(InfoFormat, JsonHasEveryKeyWithNullsForUnsetFacts) {
    const std::string full =
        host::FactsAsJson("a\"b.pcd", host::FactsFromRecord(Full().bytes, kAllLevels));
    for (const char* part :
         {"\"file\": \"a\\\"b.pcd\"",
          "\"size\": 4567890",
          "{\"name\": \"BASE*16\", \"number\": 5, \"width\": 2048, \"height\": 3072}",
          "\"highest_level\": \"BASE*16\"",
          "\"rotation\": 3",
          "\"turn\": \"a quarter turn clockwise\"",
          "\"scan_time\": \"1996-05-04T12:00:00Z\"",
          "\"modification_time\": \"1996-05-05T08:30:00Z\"",
          "\"medium\": 1",
          "\"medium_name\": \"colour reversal film\"",
          "\"vendor\": \"ACME SCAN\"",
          "\"firmware_date\": \"19950815\"",
          "\"pixel_size_um\": 11.75",
          "\"photofinisher\": \"Lab \\\"Zuz\\\" \\\\ Foto\"",
          "\"photofinisher_character_set\": 4",
          "\"film_term\": 321",
          "\"scene_balance\": {\"revision\": 7, \"command\": 9}",
          "\"copyright\": {\"restricted\": true, \"file\": \"RIGHTS01.TXT\", \"text\": "
          "\"restrictions apply, see RIGHTS/RIGHTS01.TXT\"}",
          "\"format_version\": \"1.2\"",
          "\"magnification\": \"1.25\""})
        EXPECT_NE(full.find(part), std::string::npos) << part << "\n" << full;

    Record r;
    r.Le32(6, 0xFFFFFFFF);
    r.Le32(10, 0xFFFFFFFF);
    r.bytes[223] = 0xFF;
    const std::string unset = host::FactsAsJson("x.pcd", host::FactsFromRecord(r.bytes, 0x0E));
    for (const char* part :
         {"\"scan_time\": null", "\"modification_time\": null", "\"product_type\": null",
          "\"vendor\": null", "\"pixel_size_um\": null", "\"film_term\": null",
          "\"scene_balance\": null",
          "\"copyright\": {\"restricted\": false, \"file\": null, \"text\": null}"})
        EXPECT_NE(unset.find(part), std::string::npos) << part << "\n" << unset;
}

TEST(InfoFormat, JsonStringsEscapeQuotesBackslashesAndControls) {
    EXPECT_EQ(host::JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // Controls take the four-digit form with capital hex digits, even a newline, which is not
    // shortened to \n.
    EXPECT_EQ(host::JsonString("\x1B\n"), "\"\\u001B\\u000A\"");
    // UTF-8 bytes pass through unchanged.
    EXPECT_EQ(host::JsonString("Caf\xC3\xA9"), "\"Caf\xC3\xA9\"");
    EXPECT_EQ(host::FailureAsJson("x.pcd", "no such file"),
              "{\"file\": \"x.pcd\", \"error\": \"no such file\"}");
}

}  // namespace
