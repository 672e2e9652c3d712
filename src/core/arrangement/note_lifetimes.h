// Makes a part's performed notes playable as note-ons and note-offs: tied chains joined into one
// sounding note, chords split into single keys, and no key living twice at once on a channel.
#pragma once

#include "core/arrangement/rendered_note.h"

#include <vector>

namespace reelvane::arrangement {

/// The order both passes use: start ascending, then serial ascending. Starts compare in the
/// total order of doubles (-0.0 before 0.0, NaN last).
bool renderedNoteSortsBefore(const RenderedNote& a, const RenderedNote& b);

/// Joins every tied chain of notes with the same output program and pitches into its first
/// note, lengthened to the chain's end and without a tie. Closed chains stand where their
/// "stop" (or the next "start" under the same key) stands; chains never closed come last, in
/// the order they opened; the result is not sorted again. Never fails.
std::vector<RenderedNote> mergeTies(const std::vector<RenderedNote>& notes);

/// One note per key, sorted: chords split into their distinct pitches; two strikes of one key
/// on one channel less than 0.00001 quarter apart merged into one note; a note still sounding
/// when the next strike of its key on its channel begins cut there (to at least 0.001 quarter).
/// StateError when a note has no output channel.
std::vector<RenderedNote> legalizeNoteLifetimes(const std::vector<RenderedNote>& notes);

}  // namespace reelvane::arrangement
