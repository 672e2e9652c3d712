// The catalogue ids that the program refers to by number, and the tunes that carry them.
#pragma once

#include <array>

#include "features/instruments/data/solo_preview_tunes.h"

namespace reelvane::tools {

/// A tune and version id the program names (demo sets, corrected transcriptions), given to
/// the primary version of the tune with this title and rhythm.
struct ReservedVersion {
    const char* purpose;
    const char* title;
    const char* rhythm;
    int tuneId;
    int versionId;
};

/// A source tune id of the first favourites, given to the tune with this title and rhythm.
struct ReservedSourceTune {
    const char* title;
    const char* rhythm;
    int sourceTuneId;
};

/// The one table of ids the program hard-codes. Jig sets get jigs, reel sets reels; the first
/// favourites are well-known session tunes; the two corrected catalogue paths go to tunes
/// whose text the corrections leave unchanged (the build checks it); the instruments page's
/// audition polka and support jig are named by the constants the page looks them up with.
struct CatalogueReservedIds {
    static constexpr std::array<ReservedVersion, 15> versions{{
        {"demo jig-1", "Banish Misfortune", "Jig", 11467, 26996},
        {"demo jig-1", instruments::solo_preview_tunes::supportJigTitle,
         instruments::solo_preview_tunes::supportJigRhythm, 16347, 38832},
        {"demo jig-1", "Haste to the Wedding", "Jig", 4310, 10156},
        {"demo jig-2", "The Blarney Pilgrim", "Jig", 14750, 35046},
        {"demo jig-2", "The Connaughtman's Rambles", "Jig", 12153, 28766},
        {"demo jig-2", "The Irish Washerwoman", "Jig", 4015, 9316},
        {"demo reel-1", "The Silver Spire", "Reel", 4369, 10373},
        {"demo reel-1", "The Maid Behind the Bar", "Reel", 4298, 10099},
        {"demo reel-1", "Miss McLeod's", "Reel", 13695, 32505},
        {"demo reel-2", "Cooley's", "Reel", 5871, 13857},
        {"demo reel-2", "Speed the Plough", "Reel", 20674, 49106},
        {"demo reel-2", "The Sally Gardens", "Reel", 22959, 54218},
        {"corrected transcription", "Jer the Rigger", "Reel", 7121, 16828},
        {"corrected transcription", "Swinging on the Gate", "Reel", 5298, 12460},
        {"solo audition polka", instruments::solo_preview_tunes::polkaTitle,
         instruments::solo_preview_tunes::polkaRhythm, instruments::solo_preview_tunes::polkaTuneId,
         instruments::solo_preview_tunes::polkaVersionId},
    }};

    static constexpr std::array<ReservedSourceTune, 10> firstFavourites{{
        {"The Rights of Man", "Hornpipe", 27},
        {"Harvest Home", "Hornpipe", 55},
        {"The Frost Is All Over", "Jig", 1},
        {"Out on the Ocean", "Jig", 10},
        {"The Tenpenny Bit", "Jig", 71},
        {"Morrison's", "Jig", 182},
        {"The Drops of Brandy", "Slip Jig", 64},
        {"The Kid on the Mountain", "Slip Jig", 108},
        {"Father O'Flynn", "Jig", 9},
        {"The Banshee", "Reel", 8},
    }};
};

}  // namespace reelvane::tools
