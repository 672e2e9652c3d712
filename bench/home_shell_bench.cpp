// From a tab choice to the painted page of the home shell: offscreen, 1280 × 800, over this
// build's catalogue, each of the four tabs chosen from another one.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>

#include "support/home_shell_stage.h"

namespace {

/// The shell in a shown window over the loaded catalogue, made once.
struct ShellFixture : reelvane::bench::HomeShellStage {
    ShellFixture() { QCoreApplication::processEvents(); }

    /// Chooses tab `index` and runs the event loop until the choice is done (a scene switch
    /// included: a choice made while one runs is refused) and the tab shown, then paints.
    void open(int index) {
        const QFuture<void> chosen = shell->navigate(index);
        QDeadlineTimer deadline(60000);
        while ((!chosen.isFinished() || shell->selectedIndex() != index) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QCoreApplication::sendPostedEvents();
        window.repaint();
    }
};

/// Made on first use, released by `main` while the application still exists.
std::unique_ptr<ShellFixture>& fixtureSlot() {
    static std::unique_ptr<ShellFixture> made;
    return made;
}

ShellFixture& fixture() {
    if (!fixtureSlot()) fixtureSlot() = std::make_unique<ShellFixture>();
    return *fixtureSlot();
}

void BM_HomeShellTabSwitchToPaint(benchmark::State& state) {
    ShellFixture& shell = fixture();
    const int index = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // The scene is the tab's before the measured choice; its switch is measured below.
        if (index >= 2) shell.open(index);
        shell.open(index == 0 ? 1 : 0);
        state.ResumeTiming();
        shell.open(index);
    }
    state.SetLabel("the design's budget is 50 ms");
}
BENCHMARK(BM_HomeShellTabSwitchToPaint)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);

/// Between the practice and the player tab with nothing playing: each choice also switches the
/// main mode, which stops the controller and writes the mode and the player state first.
void BM_HomeShellSceneSwitchToPaint(benchmark::State& state) {
    ShellFixture& shell = fixture();
    bool toPlayer = shell.shell->selectedIndex() != 3;
    for (auto _ : state) {
        shell.open(toPlayer ? 3 : 2);
        toPlayer = !toPlayer;
    }
}
BENCHMARK(BM_HomeShellSceneSwitchToPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return reelvane::bench::runOffscreenBenchmarks(argc, argv, [] { fixtureSlot().reset(); });
}
