// Writes a set, or a play list of sets, with every tune they use as a share file's text.
#pragma once

#include <QString>

#include <string>
#include <vector>

namespace reelvane::set_builder {
class TradSet;
}

namespace reelvane::sharing {

/// Writes share files. Catalogue tunes travel as references, any other tune as its ABC text
/// with a hash; each tune is written once, in the order of first use. Holds no state.
///
/// Every text is decoded again before it is returned: a file the decoder would refuse (a
/// placeholder tune without ABC, an ABC or a name too long, too many entries or sets, a file
/// over the size limit) raises StateError with the decoder's message instead of being shared.
class ReelVaneShareEncoder {
public:
    ReelVaneShareEncoder() = delete;

    /// The file of kind set, named after the set. Throws StateError "不能分享没有曲目的组曲。"
    /// for a set without entries, or with the decoder's message for a file it would refuse.
    static std::string encodeSet(const set_builder::TradSet& set, int buildNumber,
                                 const QString& version);

    /// The file of kind list. Throws StateError "不能分享没有组曲的播单。" without sets,
    /// "不能分享没有曲目的组曲。" when any set has no entries, or with the decoder's message.
    static std::string encodeList(const QString& name,
                                  const std::vector<set_builder::TradSet>& sets, int buildNumber,
                                  const QString& version);
};

}  // namespace reelvane::sharing
