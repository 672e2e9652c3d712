// A saved-set row and a profile row of the user database, read the way its load reads them: the
// first line names the set's item rows (version ids separated by ";"), the rest is the stored
// settings_json. A version id that starts with "a" resolves to a tune.
#include "core/data/sqlite_reelvane_repository.h"
#include "core/foundation/json.h"
#include "fuzz_text.h"
#include "fuzz_tunes.h"

#include <utility>
#include <vector>

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Named copies, not a structured binding: clang 14 cannot capture a binding in a lambda.
    const std::pair<QString, QString> lines = fuzz::firstLineAndRest(fuzz::utf8Text(data, size));
    const QString& itemLine = lines.first;
    const QString& settings = lines.second;
    std::vector<data::detail::StoredSetItem> items;
    const QStringList versions = itemLine.split(u';', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < versions.size() && i < 12; ++i) {
        items.push_back({versions[i], static_cast<std::int64_t>(versions[i].size()) * 9 - 20,
                         i % 2 == 0 ? QStringLiteral("auto") : versions[i].left(2)});
    }
    const auto lookup = [](const QString& versionId) -> std::optional<library::Tune> {
        const library::Tune placeholder = library::Tune::missingVersionId(versionId);
        return fuzz::resolveSomeTunes(placeholder.assetPath(), placeholder.abcIndex(),
                                      placeholder.referenceNumber());
    };
    fuzz::refusedCleanly([&] {
        const set_builder::SavedTradSet set =
            data::detail::decodeSavedSetRow(QStringLiteral("id"), QStringLiteral("name"), 120,
                                            std::nullopt, settings, items, lookup);
        data::detail::decodeSavedSetRow(
            set.id(), set.set().name(), set.set().bpm(), set.set().profileId(),
            QString::fromStdString(json::dumpCompact(set.set().toJson())), items, lookup);
    });
    fuzz::refusedCleanly([&] {
        data::detail::decodeProfileRow(QStringLiteral("p"), QStringLiteral("name"), QString(),
                                       settings);
    });
    return 0;
}
