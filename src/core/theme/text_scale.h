// The application's text scale: every text size of the screens is multiplied by it.
#pragma once

namespace reelvane::theme {

/// One factor for the whole application, 1.4 until the entry sets the platform's (raised to at
/// least 1.4 there). UI thread only.
class TextScale {
public:
    TextScale() = delete;

    static constexpr double defaultFactor = 1.4;

    static double factor();
    /// Keeps `factor` as given; a factor that is not a positive finite number is refused with
    /// StateError.
    static void set(double factor);
    /// `size` logical pixels at the current factor.
    static double scaled(double size);
};

}  // namespace reelvane::theme
