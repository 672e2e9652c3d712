// The sound settings page: dynamic range, reverb room and strength, the player's ambience and
// the per-instrument equaliser with a band editor for each instrument.
#pragma once

#include <QSet>

#include <array>
#include <map>
#include <vector>

#include "core/performance/dynamic_engine.h"
#include "core/performance/instrument_tone_profile.h"
#include "core/playback/audio_output_profile.h"
#include "features/settings/presentation/settings_rows.h"

class QLabel;
class QTimer;

namespace reelvane::state {
class AppState;
}
namespace reelvane::widgets {
class StableSlider;
}

namespace reelvane::settings {

class ToneSettingsPage : public RebuildingPage {
    Q_OBJECT

public:
    /// The programs with a band editor, in order.
    static constexpr std::array<int, 5> kPrograms{78, 110, 21, 0, 24};

    /// A band move writes at once when nothing was written in the last 250 ms, else at the end
    /// of those 250 ms, so that a dragged slider writes a few times a second at most (the
    /// playing take hears every value at once).
    static constexpr int kWriteIntervalMs = 250;

    explicit ToneSettingsPage(state::AppState& state, QWidget* parent = nullptr);
    /// Writes a band move still waiting for its turn.
    ~ToneSettingsPage() override;

    /// 500, 1.2k, 3k, 2.5k, 8k.
    static QString frequencyLabel(double hz);
    /// "+1.0 dB", "-2.0 dB", "+0.0 dB".
    static QString gainText(double gain);
    /// The looked-up instrument name of `program`, else its number.
    static QString programName(int program);
    /// The bands of `profile` joined by " · ".
    static QString bandSummary(const performance::InstrumentToneProfile& profile);

    const performance::ToneBalanceSettings& draft() const { return draft_; }
    /// Opens or closes the editor of `program`.
    void setExpanded(int program, bool expanded);
    /// The slider of a band, null when not shown.
    widgets::StableSlider* bandSlider(int program, int band) const;
    /// Moves a band as its slider does.
    void setGain(int program, int band, double gain);

protected:
    void build(QVBoxLayout* column) override;

private:
    struct Editor {
        QLabel* subtitle = nullptr;
        std::vector<widgets::StableSlider*> sliders;
        std::vector<QLabel*> values;
    };

    QWidget* profileEditor(int program);
    /// Writes the tone balance now, or at the end of the current write interval.
    void writeGains();

    state::AppState& state_;
    performance::ToneBalanceSettings draft_;
    playback::ReverbStrength reverbDraft_;
    playback::ReverbRoom roomDraft_;
    performance::DynamicRange dynamicRangeDraft_;
    QSet<int> expanded_;
    std::map<int, Editor> editors_;
    /// Runs for the write interval after each write.
    QTimer* writeInterval_ = nullptr;
    bool writePending_ = false;
};

}  // namespace reelvane::settings
