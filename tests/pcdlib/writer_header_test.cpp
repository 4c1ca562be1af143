// The writer's header fields, read back through the library's info record,
// and the named fields of pcdtool write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/pcdlib/fixtures.h"

namespace {

// A BASE-only file (small and quick) of a flat gray picture.
bool Encode(const pcdw::WriterOptions& options, pcdw::Encoded* out, std::string* error) {
    pcdw::WriterOptions o = options;
    o.highestLevel = 3;
    const std::vector<uint8_t> rgb(64 * 64 * 3, 128);
    return pcdw::EncodeRgb(rgb.data(), 64, 64, 64 * 3, o, out, error);
}

// The info record of an encoded file, through the shared library.
std::vector<uint8_t> InfoOf(const pcdw::Encoded& enc) {
    char path[] = "/tmp/pcd-header-XXXXXX";
    const int fd = mkstemp(path);
    std::string error;
    std::vector<uint8_t> info(PCD_IMAGE_INFO_SIZE, 0xEE);
    if (fd < 0 || !pcdw::WriteFile(path, enc.file, &error)) {
        ADD_FAILURE() << "cannot write " << path << " " << error;
        return info;
    }
    close(fd);
    PcdImage image = 0;
    EXPECT_EQ(PcdOpen(path, &image), PCD_OK);
    EXPECT_EQ(PcdGetImageInfo(image, info.data()), PCD_OK);
    PcdClose(image);
    unlink(path);
    return info;
}

std::string Field(const std::vector<uint8_t>& info, int offset, int size) {
    return std::string(reinterpret_cast<const char*>(info.data()) + offset, size);
}

uint32_t Le(const std::vector<uint8_t>& info, int offset, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | info[offset + i];
    return v;
}

constexpr char kLongName[] = "A PHOTOFINISHER NAME THAT IS LONGER THAN SIXTY CHARACTERS, CUT THERE";

TEST(WriterHeader, EveryFieldReadsBackThroughTheInfoRecord) {
    pcdw::Encoded enc;
    std::string error;
    pcdw::WriterOptions options = pcdtest::EveryHeaderField();
    options.photofinisher = kLongName;
    options.sceneBalanceData = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_TRUE(Encode(options, &enc, &error)) << error;
    const std::vector<uint8_t> info = InfoOf(enc);
    EXPECT_EQ(Le(info, 6, 4), 831211200u);
    EXPECT_EQ(Le(info, 10, 4), 831285000u);
    EXPECT_EQ(info[14], 1);
    EXPECT_EQ(Field(info, 15, 20), "PHOTO CD MASTER     ");
    EXPECT_EQ(Field(info, 35, 20), "ACME SCAN           ");
    EXPECT_EQ(Field(info, 55, 16), "FS 2000         ");
    EXPECT_EQ(Field(info, 71, 4), "2.1 ");
    EXPECT_EQ(Field(info, 75, 8), "19950815");
    EXPECT_EQ(Field(info, 83, 20), "SN-0042             ");
    EXPECT_EQ(info[103], 0x11) << "BCD micrometres";
    EXPECT_EQ(info[104], 0x75) << "BCD hundredths";
    EXPECT_EQ(Field(info, 105, 20), "PIW 4200            ");
    EXPECT_EQ(info[125], 4);
    EXPECT_EQ(Field(info, 158, 60), std::string(kLongName).substr(0, 60));
    EXPECT_EQ(Le(info, 218, 2), 321u);
    EXPECT_EQ(info[223], 0x01);
    EXPECT_EQ(Field(info, 224, 12), "RIGHTS01.TXT");
    EXPECT_EQ(info[236], 1) << "the SBA signature is there";
    EXPECT_EQ(Le(info, 237, 2), 258u);
    EXPECT_EQ(info[239], 9);
    // The signature and the data as stored (big-endian revision).
    const uint8_t* h = enc.file.data();
    EXPECT_EQ(std::memcmp(h + 0x8E1, "SBA", 3), 0);
    EXPECT_EQ(h[0x8E4], 0x01) << "258, big-endian";
    EXPECT_EQ(h[0x8E5], 0x02);
    const uint8_t data[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00};
    EXPECT_EQ(std::memcmp(h + 0x8E7, data, sizeof data), 0);
}

TEST(WriterHeader, TheDefaultsAreTheFormerHeaderWithoutSceneBalance) {
    pcdw::Encoded enc;
    std::string error;
    ASSERT_TRUE(Encode(pcdw::WriterOptions{}, &enc, &error)) << error;
    const std::vector<uint8_t> info = InfoOf(enc);
    EXPECT_EQ(Le(info, 6, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Le(info, 10, 4), 0xFFFFFFFFu);
    EXPECT_EQ(info[14], 8);
    EXPECT_EQ(Field(info, 15, 20), "PCDLIB WRITER       ");
    EXPECT_EQ(info[103], 0);
    EXPECT_EQ(info[104], 0);
    EXPECT_EQ(info[236], 0);
    for (int i = 0x8E1; i < 0x8E7 + 94; ++i) EXPECT_EQ(enc.file[i], 0) << std::hex << i;
}

TEST(WriterHeader, FieldsOutOfRangeAreRefused) {
    const struct {
        void (*set)(pcdw::WriterOptions&);
        const char* messagePart;
    } cases[] = {
        {[](pcdw::WriterOptions& o) { o.medium = 256; }, "medium"},
        {[](pcdw::WriterOptions& o) { o.pixelSizeHundredths = 10000; }, "pixel size"},
        {[](pcdw::WriterOptions& o) { o.filmTerm = -1; }, "film term"},
        {[](pcdw::WriterOptions& o) { o.sceneBalanceCommand = 300; }, "scene-balance command"},
        {[](pcdw::WriterOptions& o) { o.sceneBalanceData.assign(95, 1); }, "94 bytes"},
    };
    for (const auto& c : cases) {
        pcdw::WriterOptions o;
        c.set(o);
        pcdw::Encoded enc;
        std::string error;
        EXPECT_FALSE(Encode(o, &enc, &error)) << c.messagePart;
        EXPECT_NE(error.find(c.messagePart), std::string::npos) << error;
    }
}

TEST(WriterHeader, NamedFieldsFromText) {
    pcdw::WriterOptions o;
    std::string error;
    const std::pair<const char*, const char*> good[] = {
        {"scan-time", "1996-05-04T12:00:00"},
        {"modified", "831285000"},
        {"medium", "4"},
        {"scanner-vendor", "ACME"},
        {"pixel-size", "11.5"},
        {"film-term", "65535"},
        {"sba-command", "7"},
        {"sba-data", "00ff10"},
    };
    for (const auto& [name, value] : good)
        EXPECT_TRUE(pcdw::SetHeaderField(&o, name, value, &error)) << name << ": " << error;
    EXPECT_EQ(o.scanTime, 831211200u);
    EXPECT_EQ(o.modificationTime, 831285000u);
    EXPECT_EQ(o.medium, 4);
    EXPECT_EQ(o.scannerVendor, "ACME");
    EXPECT_EQ(o.pixelSizeHundredths, 1150);
    EXPECT_EQ(o.filmTerm, 65535);
    EXPECT_TRUE(o.sceneBalance) << "a scene-balance field writes the data";
    EXPECT_EQ(o.sceneBalanceCommand, 7);
    EXPECT_EQ(o.sceneBalanceData, (std::vector<uint8_t>{0x00, 0xFF, 0x10}));

    const std::pair<const char*, const char*> bad[] = {
        {"scan-time", "1996-13-04T12:00:00"},
        {"scan-time", "yesterday"},
        {"medium", "256"},
        {"medium", "-1"},
        {"pixel-size", "11.755"},
        {"pixel-size", "100"},
        {"film-term", "65536"},
        {"sba-data", "abc"},
        {"sba-data", "zz"},
        {"no-such-field", "1"},
    };
    for (const auto& [name, value] : bad) {
        error.clear();
        EXPECT_FALSE(pcdw::SetHeaderField(&o, name, value, &error)) << name << " " << value;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
}

}  // namespace
