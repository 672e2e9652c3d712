// An opt-in timing for the start-up budget: with REELVANE_REPORT_FIRST_FRAME set (to anything
// but empty or "0"), the runner prints one line to standard error when the first widget paints
// after the start-up load reached its end:
//     ReelVane first frame after load: <milliseconds since the program's entry> ms
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <functional>

namespace reelvane::runner {

class FirstFrameReport : public QObject {
public:
    /// Whether the environment asks for the report.
    static bool requested();

    /// Watches every paint of the application from now on; `loaded` answers whether the
    /// start-up load has reached its end. `since` was started at the program's entry.
    FirstFrameReport(std::function<bool()> loaded, QElapsedTimer since, QObject* parent = nullptr);
    ~FirstFrameReport() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> loaded_;
    QElapsedTimer since_;
    bool reported_ = false;
};

}  // namespace reelvane::runner
