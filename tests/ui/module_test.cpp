// The built module: its embedded resources are the compiled script, and its
// About box runs from them through ENTRYPOINT1.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_host.h"
#include "tests/ui/res_reader.h"
#include "ui/dialog_ids.h"
#include "win16/win16.h"
#include "win16/win16_frontend.h"

// Loads the built module from ZUZ_MODULE_PATH and checks it from outside, through its resources
// and its exported entry point. The resource bytes linked into the test serve as the reference
// that the module's own copies are compared with. The fixture loads the module before each test
// and frees it afterwards, so pointers obtained from it are good only within one test.
extern "C" const uint8_t zuz_test_resources[];
extern "C" const uint8_t zuz_test_resources_end[];

namespace {

class UiBuiltModule : public ::testing::Test {
protected:
    void SetUp() override {
        instance = LoadLibrary(ZUZ_MODULE_PATH);
        ASSERT_GE(instance, 32) << "LoadLibrary failed with " << instance;
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when instance holds an error code
        // that must not be freed.
        if (instance >= 32)
            FreeLibrary(instance);
    }
    HINSTANCE instance = 0;
};

TEST_F(UiBuiltModule, CarriesTheCompiledResources) {
    const auto entries =
        resread::ReadRes(resread::Bytes(zuz_test_resources, zuz_test_resources_end));
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 5u);
    // Numeric types and names are looked up in their "#" form, so number 5 becomes "#5", which
    // FindResource reads as an integer id.
    for (const resread::Entry& e : *entries) {
        const std::string type =
            e.type.isNumber ? "#" + std::to_string(e.type.number) : e.type.name;
        const std::string name =
            e.name.isNumber ? "#" + std::to_string(e.name.number) : e.name.name;
        const HRSRC r = FindResource(instance, name.c_str(), type.c_str());
        ASSERT_NE(r, 0) << type << " " << name;
        // Has to stop the test on a mismatch, since the comparison below reads e.data.size() bytes
        // from the module's copy.
        ASSERT_EQ(SizeofResource(instance, r), e.data.size());
        const auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(instance, r)));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(resread::Bytes(p, p + e.data.size()), e.data) << type << " " << name;
    }
}

// Escape must leave the box open and Enter must close it, which uses up both events.
TEST_F(UiBuiltModule, AboutBoxRunsThroughTheEntryPoint) {
    auto entry = reinterpret_cast<testhost::EntryPoint>(GetProcAddress(instance, "ENTRYPOINT1"));
    ASSERT_NE(entry, nullptr);
    testhost::TestHost host(entry);
    win16::ScriptedFrontEnd frontEnd(
        {win16::Press(win16::Key::Escape), win16::Press(win16::Key::Enter)});
    win16::ScopedFrontEnd scope(&frontEnd);
    // Selector 0 shows the box and leaves the result word unwritten.
    EXPECT_EQ(host.Call(0), testhost::kUntouchedResult);
    ASSERT_EQ(frontEnd.ClosedViews().size(), 1u);
    const win16::DialogView& v = frontEnd.ClosedViews()[0];
    EXPECT_TRUE(v.ended);
    EXPECT_EQ(frontEnd.Remaining(), 0u);
    ASSERT_NE(v.Find(ID_TOOLBOX_VERSION), nullptr);
    // No version is scripted here, so any numbers of one to three digits are accepted.
    EXPECT_TRUE(std::regex_match(v.Find(ID_TOOLBOX_VERSION)->text,
                                 std::regex(R"(\(Photo CD Toolbox ver\. \d{1,3}\.\d{1,3}\))")))
        << v.Find(ID_TOOLBOX_VERSION)->text;
    // Showing the box must not have created plug-in state.
    EXPECT_EQ(host.pluginData, nullptr);
}

}  // namespace
