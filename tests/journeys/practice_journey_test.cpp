// Journey 8, practice sound: on the first visit, a reel practised with a count-in of one bar
// and the metronome on, both set in the settings; once the tips are read the count-in and the
// music sound; a pause keeps the place, and ▶ goes on from it without a second count-in. Then a
// two-bar loop set on the score with the mouse plays three passes: its sound repeats at the
// loop's length at the set tempo, and the score's position goes round with it.
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "core/l10n/app_localizations.h"
#include "core/playback/metronome_strings.h"
#include "core/state/app_state.h"
#include "features/library/presentation/library_page/library_groups_model.h"
#include "features/library/presentation/library_page/library_rows_view.h"
#include "features/score/domain/score_layout.h"
#include "features/score/presentation/following_score_view/following_score_view.h"
#include "journeys/journey_program.h"

namespace reelvane::journeys {
namespace {

const QString kTune = QStringLiteral("The Merry Blacksmith");

/// Both channels summed.
std::vector<float> mono(const CapturedSound::Frames& frames) {
    std::vector<float> out(frames.left.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = frames.left[i] + frames.right[i];
    return out;
}

/// The first frame from `from` on that is heard (a sample above 0.01), or the end.
std::size_t onsetAfter(const std::vector<float>& sound, std::size_t from) {
    while (from < sound.size() && std::abs(sound[from]) <= 0.01f) ++from;
    return from;
}

/// Where (a frame within `around` ± `search`, in steps of two frames) `a` lies in `sound` most
/// alike, with its likeness: their normalised correlation, 1 for the same waveform at any
/// loudness.
std::pair<double, double> bestMatch(const std::vector<float>& sound, const std::vector<float>& a,
                                    double around, double search) {
    double squaresA = 0.0;
    for (const float sample : a) squaresA += static_cast<double>(sample) * sample;
    std::pair<double, double> best{around, -1.0};
    const auto first = static_cast<std::size_t>(std::max(0.0, around - search));
    const auto last = static_cast<std::size_t>(std::max(0.0, around + search));
    for (std::size_t at = first; at <= last && at + a.size() <= sound.size(); at += 2) {
        double product = 0.0;
        double squaresB = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            product += static_cast<double>(a[i]) * sound[at + i];
            squaresB += static_cast<double>(sound[at + i]) * sound[at + i];
        }
        const double alike =
            squaresA > 0.0 && squaresB > 0.0 ? product / std::sqrt(squaresA * squaresB) : 0.0;
        if (alike > best.second) best = {static_cast<double>(at), alike};
    }
    return best;
}

/// The lag in frames (within `expected` ± `search`) after which half a second of `sound` from
/// `from` on comes again most alike, with its likeness.
std::pair<std::size_t, double> repeatAfter(const std::vector<float>& sound, std::size_t from,
                                           double expected, double search) {
    const std::vector<float> piece(sound.begin() + static_cast<std::ptrdiff_t>(from),
                                   sound.begin() + static_cast<std::ptrdiff_t>(from + 22050));
    const auto [where, alike] =
        bestMatch(sound, piece, static_cast<double>(from) + expected, search);
    return {static_cast<std::size_t>(where) - from, alike};
}

class PracticeJourney : public JourneyTest {
protected:
    /// Opens the dropdown `name` and clicks its menu's row `text`.
    bool choose(const QString& name, const QString& text) {
        if (!click(name)) return false;
        QWidget* row = nullptr;
        waitFor([&] {
            for (QWidget* menu : findWidgets(QStringLiteral("app-menu"))) {
                for (QWidget* child : menu->findChildren<QWidget*>()) {
                    if (child->isVisible() && child->accessibleName() == text) row = child;
                }
            }
            return row != nullptr;
        });
        if (row == nullptr) {
            ADD_FAILURE() << "no menu row " << text.toStdString();
            return false;
        }
        click(row);
        return waitGone(QStringLiteral("app-menu"));
    }

    /// Waits until the take's music plays: past any count-in, and playing.
    bool musicPlays() {
        return waitFor([&] {
            return !program().state().playback().isCountingIn() &&
                   program().state().playback().status() == playback::PlaybackStatus::playing;
        });
    }

    /// Finds the reel in the library with the search and starts practising it from its
    /// preview.
    void startPractisingTheReel() {
        ASSERT_TRUE(openTab(0));
        ASSERT_TRUE(click(QStringLiteral("library-search-control")));
        auto* field = waitForWidget<QLineEdit>(QStringLiteral("library-search-field"));
        ASSERT_NE(field, nullptr);
        type(QStringLiteral("Merry Blacksmith"), field);
        ASSERT_TRUE(click(QStringLiteral("library-search-submit")));
        auto* list =
            waitForWidget<library::LibraryRowsView>(QStringLiteral("library-scroll-touch-layer"));
        ASSERT_NE(list, nullptr);
        int row = -1;
        ASSERT_TRUE(waitFor([&] {
            auto* groups = static_cast<library::LibraryGroupsModel*>(list->model());
            for (int at = 0; at < groups->rowCount(); ++at) {
                if (groups->content(at).title == kTune) row = at;
            }
            return row >= 0;
        }));
        clickRow(list, row);
        ASSERT_NE(waitForWidget(QStringLiteral("preview-sheet")), nullptr);
        ASSERT_TRUE(click(QStringLiteral("preview-start-practice")));
    }

    /// Right-clicks the middle of `measure` on the practice score, as a player asks for the
    /// measure's menu with the mouse.
    void rightClickMeasure(score::FollowingScoreView* view, const score::MeasureLayout& measure) {
        QWidget* viewport = view->viewport();
        const QPoint at(static_cast<int>(measure.box.center().x()),
                        static_cast<int>(measure.box.top() + 40.0 - view->scrollOffset()));
        waitAtRest(viewport, at);
        QWidget* window = viewport->window();
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, Qt::NoModifier,
                          viewport->mapTo(window, at));
        settle();
    }

    /// Chooses `action` ("score-loop-start", "score-loop-end") from the loop menu of `measure`.
    bool loopMenu(score::FollowingScoreView* view, const score::MeasureLayout& measure,
                  const QString& action) {
        rightClickMeasure(view, measure);
        if (!click(QStringLiteral("practice-score-menu-loop"))) return false;
        if (!click(action)) return false;
        return waitGone(QStringLiteral("score-loop-menu-body"));
    }
};

TEST_F(PracticeJourney, OnTheFirstVisitTheCountInAndTheMusicSoundOnceTheTipsAreRead) {
    ASSERT_TRUE(start());
    // A moment after the start the sound is made ready, before any ▶: the first take does not
    // wait for the synthesizer and its SoundFont.
    ASSERT_TRUE(waitFor([&] { return sound.isOpen(); })) << "the sound was not prepared";
    EXPECT_EQ(program().state().playback().status(), playback::PlaybackStatus::idle);
    // The count-in and the metronome, in the settings.
    const QString settings = findWidget(QStringLiteral("side-page-tab-4")) != nullptr
                                 ? QStringLiteral("side-page-tab-4")
                                 : QStringLiteral("settings-button");
    ASSERT_TRUE(click(settings));
    ASSERT_TRUE(
        choose(QStringLiteral("practice-count-in-selector"), l10n::tr(QStringLiteral("1 小节"))));
    ASSERT_TRUE(choose(QStringLiteral("practice-metronome-volume"),
                       playback::metronomeText(QLocale(), u"medium")));
    EXPECT_EQ(program().state().settings().practiceCountInBars, 1);
    EXPECT_TRUE(program().state().settings().practiceMetronomeEnabled);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("settings-list")));

    // The reel, from the library.
    ASSERT_NO_FATAL_FAILURE(startPractisingTheReel());
    // The first visit's tips come first; the take starts with its count-in once they are read.
    ASSERT_TRUE(click(QStringLiteral("practice-introduction-close")));
    ASSERT_TRUE(waitGone(QStringLiteral("practice-introduction")));
    ASSERT_TRUE(waitFor([&] { return program().state().playback().isCountingIn(); }))
        << "closing the tips started no take";
    const std::size_t countInFrom = sound.frameCount();
    ASSERT_TRUE(musicPlays());
    const std::size_t musicFrom = sound.frameCount();
    // A second of music.
    ASSERT_TRUE(waitFor([&] { return sound.frameCount() > musicFrom + 44100; }));
    const std::size_t musicTo = sound.frameCount();
    EXPECT_GT(sound.peak(countInFrom, musicFrom), 0.01f) << "the count-in was silent";
    EXPECT_GT(sound.peak(musicFrom, musicTo), 0.01f) << "the music was silent";

    // Paused, the take keeps its place.
    ASSERT_TRUE(click(QStringLiteral("practice-playback-toggle")));
    ASSERT_TRUE(waitFor(
        [&] { return program().state().playback().status() == playback::PlaybackStatus::paused; }));
    const double pausedAt = program().state().playback().positionMilliseconds();
    EXPECT_GT(pausedAt, 0.0);

    // ▶ again: the take goes on from its place. A count-in leads only into a take's start, so a
    // resume mid-take has none.
    ASSERT_TRUE(click(QStringLiteral("practice-playback-toggle")));
    bool countedIn = false;
    ASSERT_TRUE(waitFor([&] {
        countedIn = countedIn || program().state().playback().isCountingIn();
        return program().state().playback().status() == playback::PlaybackStatus::playing;
    }));
    const std::size_t resumedFrom = sound.frameCount();
    ASSERT_TRUE(waitFor([&] {
        countedIn = countedIn || program().state().playback().isCountingIn();
        return sound.frameCount() > resumedFrom + 44100;
    }));
    EXPECT_FALSE(countedIn);
    EXPECT_GT(sound.peak(resumedFrom, sound.frameCount()), 0.01f) << "the resumed take was silent";
    EXPECT_GE(program().state().playback().positionMilliseconds(), pausedAt);

    // Paused again, a two-bar loop on two full measures in sight, chosen with the mouse.
    ASSERT_TRUE(click(QStringLiteral("practice-playback-toggle")));
    ASSERT_TRUE(waitFor(
        [&] { return program().state().playback().status() == playback::PlaybackStatus::paused; }));
    auto* view = waitForWidget<score::FollowingScoreView>(QStringLiteral("practice-score-view"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return view->layout() != nullptr; }));
    std::optional<std::pair<score::MeasureLayout, score::MeasureLayout>> pair;
    const double shownTop = view->scrollOffset();
    const double shownBottom = shownTop + view->viewport()->height();
    for (const score::SystemLayout& system : view->layout()->systems) {
        if (pair || system.top < shownTop || system.top + system.height > shownBottom) continue;
        for (std::size_t i = 0; i + 1 < system.measures.size() && !pair; ++i) {
            const score::MeasureLayout& a = system.measures[i];
            const score::MeasureLayout& b = system.measures[i + 1];
            if (a.number > 0 && b.number > 0 && a.duration == b.duration) pair.emplace(a, b);
        }
    }
    ASSERT_TRUE(pair) << "no two full measures side by side in sight";
    ASSERT_TRUE(loopMenu(view, pair->first, QStringLiteral("score-loop-start")));
    ASSERT_TRUE(loopMenu(view, pair->second, QStringLiteral("score-loop-end")));
    const double loopStart = pair->first.start;
    const double loopEnd = pair->second.start + pair->second.duration;
    ASSERT_TRUE(waitFor([&] { return view->inputs().loopEndQuarter.has_value(); }));
    EXPECT_NEAR(*view->inputs().loopStartQuarter, loopStart, 0.001);
    EXPECT_NEAR(*view->inputs().loopEndQuarter, loopEnd, 0.001);

    // ▶ plays the loop: three passes, each the loop's length at the set tempo.
    const double quarterMs = 60000.0 / program().state().practice().practiceSet.baseQuarterBpm();
    const double loopMs = (loopEnd - loopStart) * quarterMs;
    ASSERT_TRUE(click(QStringLiteral("practice-playback-toggle")));
    ASSERT_TRUE(musicPlays());
    const std::size_t loopFrom = sound.frameCount();
    const int rate = sound.sampleRate();
    // Where the score shows the take, against the sound that had come out by then.
    std::vector<std::pair<std::size_t, double>> shown;
    const auto passes = static_cast<std::size_t>(3.4 * loopMs * rate / 1000.0);
    ASSERT_TRUE(waitFor(
        [&] {
            shown.emplace_back(sound.heardFrameNow(), view->inputs().positionQuarter);
            return sound.frameCount() > loopFrom + passes;
        },
        static_cast<int>(loopMs * 4 + 10000)));
    const CapturedSound::Frames looped = sound.frames(loopFrom);
    const std::vector<float> mix = mono(looped);

    // Each pass sounds as the one before, a loop's length later at the set tempo. The notes are
    // timed on the synthesizer's sample clock, so a batch that reaches it late on a busy machine
    // moves no pass, and each pass lies a whole number of the synthesizer's blocks after the one
    // before, so that it sounds alike sample for sample and its likeness peaks at its length
    // (less than a block off it). A wrong tempo or range is off by far more.
    const auto framesPerMs = rate / 1000.0;
    std::size_t at = static_cast<std::size_t>(100 * framesPerMs);
    double passOff = 0.0;
    for (int pass = 1; pass <= 2; ++pass) {
        const auto [lag, alike] = repeatAfter(mix, at, loopMs * framesPerMs, 90 * framesPerMs);
        EXPECT_NEAR(static_cast<double>(lag) / framesPerMs, loopMs, 10.0) << "pass " << pass;
        passOff = std::max(passOff, std::abs(static_cast<double>(lag) / framesPerMs - loopMs));
        EXPECT_GT(alike, 0.4) << "pass " << pass << " does not sound like the one before";
        at += lag;
    }
    RecordProperty("loop_pass_off_ms", static_cast<int>(std::lround(passOff)));

    // The score stays inside the loop and goes round at the sound's pace: where it puts the
    // start of a pass, sample by sample.
    std::vector<double> passStarts;
    for (const auto& [frame, quarter] : shown) {
        EXPECT_GE(quarter, loopStart - 0.001);
        EXPECT_LE(quarter, loopEnd + 0.001);
        double start =
            static_cast<double>(frame - loopFrom) / framesPerMs - (quarter - loopStart) * quarterMs;
        if (!passStarts.empty())
            start -= std::round((start - passStarts.front()) / loopMs) * loopMs;
        passStarts.push_back(start);
    }
    std::vector<double> sorted = passStarts;
    std::sort(sorted.begin(), sorted.end());
    const double passStart = sorted[sorted.size() / 2];
    EXPECT_LT(sorted[sorted.size() * 19 / 20] - sorted[sorted.size() / 20], 80.0)
        << "the score's position wanders against the sound";

    // The metronome's clicks on the beats: the count-in's two kinds of click (the bar's first,
    // then a pulse), found again in the loop's sound within 90 ms of each pulse the score shows,
    // and at no quarter between the pulses.
    const CapturedSound::Frames countIn = sound.frames(countInFrom, musicFrom);
    const std::vector<float> cues = mono(countIn);
    const std::size_t firstClick = onsetAfter(cues, 0);
    const std::size_t secondClick =
        onsetAfter(cues, firstClick + static_cast<std::size_t>(250 * framesPerMs));
    ASSERT_LT(secondClick, cues.size()) << "the count-in has fewer than two clicks";
    const double pulseQuarters =
        std::round((static_cast<double>(secondClick - firstClick) / framesPerMs) / quarterMs);
    ASSERT_GE(pulseQuarters, 1.0);
    const auto clip = [&](std::size_t from, double ms) {
        return std::vector<float>(
            cues.begin() + static_cast<std::ptrdiff_t>(from),
            cues.begin() +
                static_cast<std::ptrdiff_t>(from + static_cast<std::size_t>(ms * framesPerMs)));
    };
    const std::vector<float> downbeat = clip(firstClick, 30);
    const std::vector<float> pulse = clip(secondClick, 50);
    // The metronome's click is a held tone whose likeness to itself comes back every few
    // tens of milliseconds: on its own it is found as well along its held part as at its
    // start. With the silence before it, only its start matches.
    const double leadInMs = std::min(20.0, static_cast<double>(firstClick) / framesPerMs);
    const auto leadIn = static_cast<std::size_t>(leadInMs * framesPerMs);
    const std::vector<float> downbeatEdge = clip(firstClick - leadIn, leadInMs + 30);
    const double barQuarters = pair->first.duration;
    std::vector<double> offsets;
    for (int pass = 0; pass < 3; ++pass) {
        for (double beat = 0; beat < loopEnd - loopStart; beat += 1.0) {
            const double ms = passStart + pass * loopMs + beat * quarterMs;
            if (ms < 100.0 || (ms + 200.0) * framesPerMs > static_cast<double>(mix.size()))
                continue;
            const bool onPulse = std::fmod(beat, pulseQuarters) == 0.0;
            const bool onBar = std::fmod(beat, barQuarters) == 0.0;
            const double frame = ms * framesPerMs;
            const double window = 90 * framesPerMs;
            if (onPulse) {
                const double match = bestMatch(mix, onBar ? downbeat : pulse, frame, window).second;
                EXPECT_GT(match, 0.4) << "no click at pass " << pass << ", quarter " << beat;
                // The bar's click (C6 on the piano) stands an octave above the band, whose
                // piano chords near the beat match the pulse's C5 about as well as its own
                // click does: the bar's clicks time the score.
                if (!onBar) continue;
                const double edge =
                    bestMatch(mix, downbeatEdge, frame - static_cast<double>(leadIn), window).first;
                offsets.push_back((edge + static_cast<double>(leadIn)) / framesPerMs - ms);
            } else {
                const double match = std::max(bestMatch(mix, downbeat, frame, window).second,
                                              bestMatch(mix, pulse, frame, window).second);
                EXPECT_LT(match, 0.3)
                    << "a click between the beats at pass " << pass << ", quarter " << beat;
            }
        }
    }
    // How far the score runs ahead of the sound, the median over the bars. Idle, the two agree
    // within about 20 ms; with every core busy, the position this test samples beside the heard
    // frame comes later and has read up to 42 ms. The bound leaves room for that and still
    // catches a score more than a fraction of a beat off; the figure is recorded for the reader.
    ASSERT_GE(offsets.size(), 4u);
    std::sort(offsets.begin(), offsets.end());
    const std::size_t middle = offsets.size() / 2;
    const double lead = offsets.size() % 2 == 1
                            ? offsets[middle]
                            : (offsets[middle - 1] + offsets[middle]) / 2.0;
    EXPECT_LT(std::abs(lead), 60.0) << "the score shows a beat " << lead << " ms before it sounds";
    RecordProperty("score_lead_ms", static_cast<int>(std::lround(lead)));
}

// A sound server that takes the connection and never answers, then one that goes away during a
// take: each time the window stays responsive, the practice page tells over its transport, the
// toggle is back at ▶, and once the server is back the next ▶ plays.
TEST_F(PracticeJourney, ASoundServerThatDoesNotAnswerOrGoesAwayIsToldAndTheNextPlaySounds) {
    ASSERT_TRUE(start());
    const auto toldText = [] {
        auto* label = findWidget<QLabel>(QStringLiteral("practice-playback-failure-text"));
        return label != nullptr ? label->text() : QString();
    };
    const auto toggleShowsPlay = [] {
        auto* toggle = findWidget(QStringLiteral("practice-playback-toggle"));
        return toggle != nullptr && toggle->accessibleName() == l10n::tr(u"播放");
    };
    const auto failed = [&] {
        return program().state().playback().status() == playback::PlaybackStatus::error;
    };

    // The server is stopped: the take's start waits on it.
    sound.setStalled(true);
    ASSERT_NO_FATAL_FAILURE(startPractisingTheReel());
    ASSERT_TRUE(click(QStringLiteral("practice-introduction-close")));
    ASSERT_TRUE(waitFor([&] { return sound.stalledOpenings() > 0; }))
        << "no take opened the output";
    {
        const UiStallWatch watch;
        QElapsedTimer waited;
        waited.start();
        const testing::ProgramRunQueueWait machine;
        ASSERT_TRUE(waitFor(failed));
        // Told within the output's limit (4 s) and a little, not after two minutes; the time
        // the machine kept the program from running is left out.
        EXPECT_LT(waited.elapsed() - machine.milliseconds(), 6000) << waited.elapsed() << " ms";
        ASSERT_TRUE(waitFor([&] {
            return toldText() ==
                   l10n::AppLocalizations::current().runtimeMessage(QStringLiteral(
                       "无法打开音频输出，播放没有开始。请检查声音设备后再点播放。"));
        }));
        EXPECT_TRUE(toggleShowsPlay());
        EXPECT_LE(watch.longestMs(), 250) << "the window froze";
    }
    EXPECT_FALSE(sound.isOpen());

    // The server answers again: the next ▶ plays.
    sound.setStalled(false);
    ASSERT_TRUE(waitFor([&] { return sound.stalledOpenings() == 0; }));
    ASSERT_TRUE(click(QStringLiteral("practice-playback-toggle")));
    ASSERT_TRUE(musicPlays());
    ASSERT_TRUE(sound.isOpen());
    std::size_t from = sound.frameCount();
    ASSERT_TRUE(waitFor([&] { return sound.frameCount() > from + 22050; }));
    EXPECT_GT(sound.peak(from, sound.frameCount()), 0.01f) << "the take after the stall was silent";

    // The server goes away during the take: the take stops with the message.
    {
        const UiStallWatch watch;
        sound.failOpenOutputs();
        ASSERT_TRUE(waitFor(failed));
        const QString lost = l10n::AppLocalizations::current().runtimeMessage(
            QStringLiteral("音频输出已中断，播放已停止。再次点播放即可重新连接。"));
        ASSERT_TRUE(waitFor([&] { return toldText() == lost; }));
        EXPECT_TRUE(toggleShowsPlay());
        EXPECT_LE(watch.longestMs(), 250) << "the window froze";
    }
    ASSERT_TRUE(waitFor([&] { return !sound.isOpen(); }));

    // Back, the server plays the next ▶.
    ASSERT_TRUE(click(QStringLiteral("practice-playback-toggle")));
    ASSERT_TRUE(musicPlays());
    from = sound.frameCount();
    ASSERT_TRUE(waitFor([&] { return sound.frameCount() > from + 22050; }));
    EXPECT_GT(sound.peak(from, sound.frameCount()), 0.01f) << "the take after the loss was silent";
    EXPECT_FALSE(failed());
}

// A take paused partway and the program quit: after a restart the practice page shows the kept
// place on the score and on the slider alike, and ▶ goes on from it.
TEST_F(PracticeJourney, APausedPlaceComesBackOnTheScoreAndTheSliderAfterARestart) {
    ASSERT_TRUE(start());
    ASSERT_NO_FATAL_FAILURE(startPractisingTheReel());
    ASSERT_TRUE(click(QStringLiteral("practice-introduction-close")));
    ASSERT_TRUE(musicPlays());
    const std::size_t musicFrom = sound.frameCount();
    ASSERT_TRUE(waitFor([&] { return sound.frameCount() > musicFrom + 3 * 44100; }));
    ASSERT_TRUE(click(QStringLiteral("practice-playback-toggle")));
    ASSERT_TRUE(waitFor(
        [&] { return program().state().playback().status() == playback::PlaybackStatus::paused; }));
    const double pausedProgress = program().state().playback().progress();
    ASSERT_GT(pausedProgress, 0.01);

    ASSERT_TRUE(restart());
    ASSERT_TRUE(openTab(2));
    auto* view = waitForWidget<score::FollowingScoreView>(QStringLiteral("practice-score-view"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return view->layout() != nullptr; }));
    const double keptQuarter = view->inputs().positionQuarter;
    EXPECT_GT(keptQuarter, 1.0) << "the score lost the kept place";
    auto* slider = waitForWidget<QSlider>(QStringLiteral("practice-progress"));
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(waitFor([&] { return slider->value() > 0; }))
        << "the slider stands at the start while the score shows the kept place";
    const double shownProgress = static_cast<double>(slider->value()) / slider->maximum();
    // The score counts written quarters, the take its played time: both put the place within a
    // bar or so of where the take was paused.
    EXPECT_NEAR(shownProgress, pausedProgress, 0.05);

    // ▶ goes on from the kept place, not from the start.
    ASSERT_TRUE(click(QStringLiteral("practice-playback-toggle")));
    ASSERT_TRUE(musicPlays());
    EXPECT_GT(program().state().playback().progress(), pausedProgress - 0.05);
    ASSERT_TRUE(click(QStringLiteral("practice-playback-toggle")));
}

}  // namespace
}  // namespace reelvane::journeys
