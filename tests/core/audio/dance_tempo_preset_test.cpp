/*
 * Checks that each preset survives a round trip through its stored name, and that the lookup is
 * case sensitive.
 */
#include "core/audio/dance_tempo_preset.h"

#include <gtest/gtest.h>

namespace reelvane::audio {
namespace {

TEST(DanceTempoPreset, StoredByName) {
    for (const DanceTempoPreset preset : {DanceTempoPreset::slower, DanceTempoPreset::standard,
                                          DanceTempoPreset::faster, DanceTempoPreset::custom}) {
        EXPECT_EQ(danceTempoPresetFromName(danceTempoPresetName(preset)), preset);
    }
    // The round trip would still pass if both directions changed together, so one name is spelled
    // out.
    EXPECT_EQ(danceTempoPresetName(DanceTempoPreset::custom), "custom");
    EXPECT_EQ(danceTempoPresetFromName(u"Standard"), std::nullopt);
}

}  // namespace
}  // namespace reelvane::audio
