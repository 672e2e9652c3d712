// The two catalogue tunes the instruments page auditions with. The catalogue build reserves
// their ids from these constants and the page looks the tunes up by them, so the two agree.
#pragma once

namespace reelvane::instruments::solo_preview_tunes {

/// The polka every instrument is auditioned over: a short tunebook polka with chords, so the
/// guitar and piano have something to play. Its primary version carries `polkaVersionId`.
inline constexpr char polkaTitle[] = "Dennis Murphy's";
inline constexpr char polkaRhythm[] = "Polka";
inline constexpr int polkaTuneId = 424;
inline constexpr int polkaVersionId = 452;

/// The jig the accordion is auditioned over when it supports the ensemble.
inline constexpr char supportJigTitle[] = "The Kesh";
inline constexpr char supportJigRhythm[] = "Jig";

}  // namespace reelvane::instruments::solo_preview_tunes
