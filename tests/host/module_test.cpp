// Recognising a format module by its PIMI descriptor.
#include "host/module.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/progress.h"

namespace {

// The descriptor the module carries, byte for byte.
std::vector<uint8_t> Descriptor() {
    std::vector<uint8_t> d(128, 0);
    d[0] = 3;
    std::memcpy(&d[0x02], "PhotoCD", 8);
    d[0x0A] = 1;
    d[0x10] = 16;
    d[0x12] = 62;
    d[0x14] = 10;
    std::memcpy(&d[0x16], "    ", 4);
    d[0x1C] = 1;
    d[0x1E] = 1;
    d[0x26] = 1;
    d[0x2A] = 3;
    d[0x36] = 3;
    d[0x44] = 0x00, d[0x45] = 0x0C;
    d[0x46] = 0x00, d[0x47] = 0x0C;
    std::memcpy(&d[0x48], "PCD ", 4);
    std::memcpy(&d[0x4C], "ZURE", 4);
    std::memcpy(&d[0x50], "PCD ", 4);
    return d;
}

TEST(Descriptor, TheModulesBytesAreRecognised) {
    const std::vector<uint8_t> d = Descriptor();
    host::ModuleDescriptor out;
    std::string error;
    ASSERT_TRUE(host::ParseDescriptor(d.data(), d.size(), &out, &error)) << error;
    EXPECT_EQ(out.version, 3);
    EXPECT_EQ(out.formatName, "PhotoCD");
    EXPECT_EQ(out.kind, "PCD ");
    EXPECT_EQ(out.signature, "ZURE");
    EXPECT_EQ(out.maxRows, 3072);
    EXPECT_EQ(out.maxColumns, 3072);
}

TEST(Descriptor, OtherBytesAreRefusedWithTheReason) {
    host::ModuleDescriptor out;
    std::string error;
    std::vector<uint8_t> d = Descriptor();
    EXPECT_FALSE(host::ParseDescriptor(d.data(), 100, &out, &error));
    EXPECT_NE(error.find("100 bytes"), std::string::npos) << error;
    d[0] = 2;
    EXPECT_FALSE(host::ParseDescriptor(d.data(), d.size(), &out, &error));
    EXPECT_NE(error.find("version 2"), std::string::npos) << error;
    d = Descriptor();
    std::memcpy(&d[0x4C], "XXXX", 4);
    EXPECT_FALSE(host::ParseDescriptor(d.data(), d.size(), &out, &error));
    EXPECT_NE(error.find("another host"), std::string::npos) << error;
}

TEST(LoadModule, ALibraryWithoutPimiIsRefused) {
    host::LoadedModule m;
    std::string error;
    EXPECT_FALSE(host::LoadModule(QVHOST_NO_PIMI_MODULE, &m, &error));
    EXPECT_NE(error.find("has no PIMI resource"), std::string::npos) << error;
    EXPECT_EQ(m.instance, 0);
    EXPECT_EQ(m.entryPoint, nullptr);
}

TEST(LoadModule, AMissingFileIsReported) {
    host::LoadedModule m;
    std::string error;
    EXPECT_FALSE(host::LoadModule("/nonexistent/libNOTHING.so", &m, &error));
    EXPECT_NE(error.find("cannot load the module /nonexistent/libNOTHING.so"), std::string::npos)
        << error;
}

TEST(LoadModule, TheFormatModuleIsRecognised) {
    host::LoadedModule m;
    std::string error;
    ASSERT_TRUE(host::LoadModule(QVHOST_FORMAT_MODULE, &m, &error)) << error;
    EXPECT_EQ(m.descriptor.formatName, "PhotoCD");
    EXPECT_NE(m.entryPoint, nullptr);
    EXPECT_NE(m.getPreview, nullptr);
    EXPECT_NE(m.freePreview, nullptr);
    host::UnloadModule(&m);
    EXPECT_EQ(m.instance, 0);
}

TEST(Progress, TheBarShowsTheFraction) {
    EXPECT_EQ(host::ProgressLine("a.pcd", 0, 100, 10), "a.pcd  [..........]   0%");
    EXPECT_EQ(host::ProgressLine("a.pcd", 45, 100, 10), "a.pcd  [####......]  45%");
    EXPECT_EQ(host::ProgressLine("a.pcd", 768, 768, 10), "a.pcd  [##########] 100%");
    EXPECT_EQ(host::ProgressLine("a.pcd", 900, 768, 10), "a.pcd  [##########] 100%");
    EXPECT_EQ(host::ProgressLine("a.pcd", 5, 0, 4), "a.pcd  [....]   0%");
}

}  // namespace
