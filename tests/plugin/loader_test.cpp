// The win16 loader with a probe module: start-up on the first load with a
// fresh instance handle, WEP on the last free, exports by name and ordinal.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "win16/win16.h"
#include "win16/win16_module.h"

// Watches the loader through a probe module that calls back into this program. The probe's
// start-up and WEP call probe_report, which appends to probeEvents, and the tests read from that
// list what the loader ran and in which order. The list outlives a single test, so a test that
// counts events clears it before loading.
std::vector<std::pair<std::string, int>> probeEvents;

// C linkage keeps the plain name that the probe, written in C, refers to. It stands outside the
// unnamed namespace because internal linkage would hide it from the module.
extern "C" __attribute__((visibility("default"))) void probe_report(const char* event, int value) {
    probeEvents.emplace_back(event, value);
}

namespace {

TEST(Loader, StartUpRunsOnceWithTheInstanceAndWepOnTheLastFree) {
    probeEvents.clear();
    const HINSTANCE instance = LoadLibrary(ZUZ_PROBE_PATH);
    ASSERT_GE(instance, 32);
    ASSERT_EQ(probeEvents.size(), 2u);
    EXPECT_EQ(probeEvents[0], std::make_pair(std::string("start-up"), int{instance}));
    // The 512 is the heap size from the probe's module table, handed on to its start-up routine.
    EXPECT_EQ(probeEvents[1], std::make_pair(std::string("heap"), 512));

    // Takes a second reference, so two frees are needed before WEP runs.
    EXPECT_EQ(LoadLibrary(ZUZ_PROBE_PATH), instance);
    EXPECT_EQ(probeEvents.size(), 2u) << "no second start-up";
    FreeLibrary(instance);
    EXPECT_EQ(probeEvents.size(), 2u) << "no WEP while a reference remains";
    FreeLibrary(instance);
    ASSERT_EQ(probeEvents.size(), 3u);
    EXPECT_EQ(probeEvents[2].first, "WEP");
}

TEST(Loader, ResolvesExportsByNameAndOrdinalOnly) {
    const HINSTANCE instance = LoadLibrary(ZUZ_PROBE_PATH);
    ASSERT_GE(instance, 32);
    auto probe = reinterpret_cast<int32_t (*)(int32_t)>(GetProcAddress(instance, "PROBE"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe(21), 42);
    EXPECT_EQ(GetProcAddress(instance, MAKEINTRESOURCE(7)), reinterpret_cast<FARPROC>(probe));
    // The probe's table holds ordinals 1 and 7. Ordinal 2 finds nothing although the table has a
    // second entry, so the number is not a position.
    EXPECT_EQ(GetProcAddress(instance, MAKEINTRESOURCE(2)), nullptr);
    EXPECT_EQ(GetProcAddress(instance, "probe_module_table"), nullptr);
    char name[256];
    EXPECT_GT(GetModuleFileName(instance, name, sizeof name), 0);
    EXPECT_EQ(std::string(name), ZUZ_PROBE_PATH);
    FreeLibrary(instance);
}

TEST(Loader, ReloadingAfterTheLastFreeStartsTheModuleAgain) {
    probeEvents.clear();
    const HINSTANCE first = LoadLibrary(ZUZ_PROBE_PATH);
    FreeLibrary(first);
    const HINSTANCE second = LoadLibrary(ZUZ_PROBE_PATH);
    ASSERT_GE(second, 32);
    FreeLibrary(second);
    int startUps = 0;
    // Each cycle also records heap and WEP events; the comparison adds 1 for a start-up and 0 for
    // the others.
    for (const auto& [event, value] : probeEvents) startUps += event == "start-up";
    EXPECT_EQ(startUps, 2);
}

TEST(Loader, UnknownInstancesResolveNothing) {
    EXPECT_EQ(GetProcAddress(0, "WEP"), nullptr);
    EXPECT_EQ(GetProcAddress(0x7FFC, "WEP"), nullptr);
    EXPECT_EQ(Win16ModuleOf(0), nullptr);
    FreeLibrary(0x7FFC);  // harmless
}

}  // namespace
