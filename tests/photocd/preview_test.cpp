// GETPREVIEW and FREEPREVIEW against the fake library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/module.h"
#include "tests/support/fake_pcdlib.h"

namespace {

using Names = std::vector<std::string>;

// Checks that GETPREVIEW opens the named image, sets a resolution and a colour mode, makes the
// preview, closes the image and returns the handle, and that FREEPREVIEW gives a handle back.
// Names go in with a length byte in front, built here with stray letters behind the text so that
// reading past the length would show. The fake library is reset around each test, and failures
// must be armed before the call they are meant for.
std::vector<uint8_t> Pascal(const std::string& s) {
    std::vector<uint8_t> out(1 + s.size() + 8, 'Q');  // no zero after the text
    // The length has to fit one byte, so s may have at most 255 characters.
    out[0] = static_cast<uint8_t>(s.size());
    std::copy(s.begin(), s.end(), out.begin() + 1);
    return out;
}

class PhotocdPreview : public ::testing::Test {
protected:
    void SetUp() override {
        fakepcd::Reset();
        // A recognisable handle for the fake to give out, so that a returned 0 clearly means that
        // no preview was made.
        fakepcd::script().preview = 0x4321;
    }
    void TearDown() override { fakepcd::Reset(); }
};

TEST_F(PhotocdPreview, MakesAPreviewAtPreviewSizeAndClosesTheImage) {
    const auto name = Pascal("thumb.pcd");
    EXPECT_EQ(GETPREVIEW(name.data()), 0x4321);
    EXPECT_EQ(fakepcd::CallNames(), (Names{"PcdOpen", "PcdSetResolution", "PcdSetColorMode",
                                           "PcdMakePreview", "PcdClose"}));
    const auto& calls = fakepcd::Calls();
    EXPECT_EQ(calls[0].text, "thumb.pcd");
    EXPECT_EQ(calls[1].args[1], PCD_RES_PREVIEW);
    EXPECT_EQ(calls[2].args[1], PCD_PREVIEW);
    EXPECT_EQ(calls[3].args[1], 0);
    EXPECT_EQ(fakepcd::OpenImageCount(), 0);
}

TEST_F(PhotocdPreview, OpenFailureMakesNoFurtherCall) {
    fakepcd::FailCall("PcdOpen", 1, 3000);
    const auto name = Pascal("missing.pcd");
    EXPECT_EQ(GETPREVIEW(name.data()), 0);
    // No PcdClose either: a failed open leaves no image to close.
    EXPECT_EQ(fakepcd::CallNames(), (Names{"PcdOpen"}));
}

TEST_F(PhotocdPreview, ResolutionZeroRefusedOneAccepted) {
    fakepcd::FailCall("PcdSetResolution", 1, 3002);
    const auto name = Pascal("a.pcd");
    EXPECT_EQ(GETPREVIEW(name.data()), 0x4321);
    const auto res = fakepcd::CallsNamed("PcdSetResolution");
    // The refusal hits the first attempt alone. The second, with another resolution, succeeds, and
    // the preview is made as usual.
    ASSERT_EQ(res.size(), 2u);
    EXPECT_EQ(res[0].args[1], PCD_RES_PREVIEW);
    EXPECT_EQ(res[1].args[1], PCD_RES_BASE16TH);
    EXPECT_EQ(fakepcd::OpenImageCount(), 0);
}

TEST_F(PhotocdPreview, BothResolutionsRefused) {
    // A call number of 0 makes each call of the operation fail, so the second attempt is refused
    // too.
    fakepcd::FailCall("PcdSetResolution", 0, 3002);
    const auto name = Pascal("a.pcd");
    EXPECT_EQ(GETPREVIEW(name.data()), 0);
    // After two refusals the colour mode is not tried, but the image is still closed.
    EXPECT_EQ(fakepcd::CallNames(),
              (Names{"PcdOpen", "PcdSetResolution", "PcdSetResolution", "PcdClose"}));
}

TEST_F(PhotocdPreview, ColourModeRefused) {
    fakepcd::FailCall("PcdSetColorMode", 1, 3002);
    const auto name = Pascal("a.pcd");
    // Unlike the resolution, the colour mode has no second choice: one refusal ends the attempt
    // with 0.
    EXPECT_EQ(GETPREVIEW(name.data()), 0);
    EXPECT_EQ(fakepcd::CallNames(),
              (Names{"PcdOpen", "PcdSetResolution", "PcdSetColorMode", "PcdClose"}));
}

TEST_F(PhotocdPreview, MakePreviewFailingLeavesTheHandleZero) {
    // Without Work::Done the fake writes no handle, so the 0 returned is the value the handle had
    // before the call.
    fakepcd::FailCall("PcdMakePreview", 1, 3005);
    const auto name = Pascal("a.pcd");
    EXPECT_EQ(GETPREVIEW(name.data()), 0);
    EXPECT_EQ(fakepcd::CallNames().back(), "PcdClose");
}

// The status of the preview call is not looked at: the handle word comes
// back as the library left it, also when it reports a failure.
TEST_F(PhotocdPreview, HandleIsReturnedAsTheLibraryLeftItWhateverItsStatus) {
    for (const int16_t status : {3005, 3000, 3006, -1, 1}) {
        SCOPED_TRACE(status);
        fakepcd::Reset();
        fakepcd::script().preview = 0x4321;
        // Work::Done lets the fake write the handle and still report the failure, which separates
        // the status from the answer.
        fakepcd::FailCall("PcdMakePreview", 1, status, fakepcd::Work::Done);
        const auto name = Pascal("a.pcd");
        EXPECT_EQ(GETPREVIEW(name.data()), 0x4321);
        EXPECT_EQ(fakepcd::CallNames().back(), "PcdClose");
        EXPECT_EQ(fakepcd::OpenImageCount(), 0);
    }
}

TEST_F(PhotocdPreview, NamesUpTo255CharactersPassWhole) {
    for (size_t n : {size_t(0), size_t(1), size_t(255)}) {
        SCOPED_TRACE(n);
        fakepcd::Reset();
        std::string s(n, 'x');
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 26);
        const auto name = Pascal(s);
        GETPREVIEW(name.data());
        ASSERT_FALSE(fakepcd::Calls().empty());
        EXPECT_EQ(fakepcd::Calls()[0].text, s);
    }
}

TEST_F(PhotocdPreview, FreePreview) {
    // Handle 0, which GETPREVIEW returns on failure, is accepted without calling the library.
    EXPECT_EQ(FREEPREVIEW(0), 0);
    EXPECT_TRUE(fakepcd::Calls().empty());
    EXPECT_EQ(FREEPREVIEW(0x4321), 0);
    ASSERT_EQ(fakepcd::Calls().size(), 1u);
    EXPECT_EQ(fakepcd::Calls()[0], (fakepcd::Call{"PcdFreePreview", {0x4321}, ""}));
    fakepcd::FailCall("PcdFreePreview", 1, 3002);
    // The library's status comes back untranslated.
    EXPECT_EQ(FREEPREVIEW(7), 3002);
}

}  // namespace
