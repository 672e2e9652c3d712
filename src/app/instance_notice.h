// The window a start shows when the program that holds its data folder does not answer.
#pragma once

namespace reelvane::app {

/// Tells the user, in a window of its own and in the system's language, that ReelVane is
/// already open over the same data but did not answer, so this start ends without opening it.
/// Returns when the window is closed. Reads the resource archive only; writes nothing.
void showInstanceNotAnswering();

}  // namespace reelvane::app
