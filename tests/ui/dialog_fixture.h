// dialog_fixture.h - the module's dialogs over the platform's dialog
// manager with a scripted front end, the fake access library and the test
// host.
#ifndef ZUZ_TESTS_UI_DIALOG_FIXTURE_H
#define ZUZ_TESTS_UI_DIALOG_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "plugin/module.h"
#include "plugin/plugin_state.h"
#include "plugin/results.h"
#include "tests/support/fake_pcdlib.h"
#include "tests/support/test_host.h"
#include "ui/dialogs.h"
#include "win16/win16_frontend.h"
#include "win16/win16_module.h"

extern "C" const uint8_t zuz_test_resources[];
extern "C" const uint8_t zuz_test_resources_end[];

namespace uitest {

// The module's resources attached as a module whose start-up is the
// module's own LibMain, so that moduleInstance designates them.
inline HINSTANCE AttachTestModule() {
    static const Win16ModuleTable table = {
        WIN16_MODULE_MAGIC,    0,       0,       "ZUZEZAVU",
        " test module",        LibMain, nullptr, zuz_test_resources,
        zuz_test_resources_end};
    static const HINSTANCE instance = Win16AttachModule(&table);
    moduleInstance = instance;
    return instance;
}

constexpr int16_t kUntouchedMode = 0x5A;
constexpr int16_t kSentinel = 0x7777;

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakepcd::Reset();
        AttachTestModule();
        const RECT r{100, 50, 500, 350};
        parentWindow = Win16CreateWindow("host", WS_CAPTION, &r);
        ASSERT_NE(parentWindow, 0);
        host.optionsParent = parentWindow;
        host.aboutParent = parentWindow;
        host.block.colorMode = kUntouchedMode;
        host.block.optionsHandle = host.block.allocHandle(sizeof(ReadOptions));
        ASSERT_NE(host.block.optionsHandle, nullptr);
        Options() = ReadOptions{kSentinel, kSentinel};
        state.block = &host.block;
        state.result = RESULT_OK;
    }
    void TearDown() override { DestroyWindow(parentWindow); }

    // Opens the image (with the fake's script as set up by the test) and
    // runs the options dialog with `events`.
    bool RunOptions(std::vector<win16::InputEvent> events) {
        OpenTestImage();
        frontEnd = win16::ScriptedFrontEnd(std::move(events));
        win16::ScopedFrontEnd scope(&frontEnd);
        return RunOptionsDialog(&state);
    }
    void OpenTestImage() {
        if (state.image == 0) {
            ASSERT_EQ(PcdOpen("image.pcd", &state.image), 0);
        }
    }
    ReadOptions& Options() { return *HandleMemory<ReadOptions>(host.block.optionsHandle); }
    const win16::DialogView& FirstLook() {
        EXPECT_EQ(frontEnd.OpenedViews().size(), 1u);
        return frontEnd.OpenedViews().at(0);
    }
    const win16::DialogView& LastLook() {
        EXPECT_EQ(frontEnd.ClosedViews().size(), 1u);
        return frontEnd.ClosedViews().at(0);
    }
    static std::vector<int16_t> Checked(const win16::DialogView& view) {
        std::vector<int16_t> ids;
        for (const win16::ControlView& c : view.controls) {
            if (c.checked)
                ids.push_back(c.id);
        }
        return ids;
    }
    static std::vector<int16_t> Disabled(const win16::DialogView& view) {
        std::vector<int16_t> ids;
        for (const win16::ControlView& c : view.controls) {
            if (!c.enabled)
                ids.push_back(c.id);
        }
        return ids;
    }

    testhost::TestHost host;
    PluginState state{};
    HWND parentWindow = 0;
    win16::ScriptedFrontEnd frontEnd;
};

}  // namespace uitest

#endif
