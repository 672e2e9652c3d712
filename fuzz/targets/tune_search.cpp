// Tune search: a query over a small index. The input's last line is the query; the lines
// before it (the first few) join fixed titles and aliases as entries of the index.
#include "features/library/domain/tune_search.h"
#include "fuzz_text.h"

#include <vector>

using namespace reelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QStringList lines = fuzz::utf8Text(data, size).split(u'\n');
    std::vector<library::TuneSearchEntry> entries{
        {false, QStringLiteral("The Silver Spear"), QStringLiteral("t1")},
        {true, QStringLiteral("Silver Spire"), QStringLiteral("t1")},
        {false, QStringLiteral("Out on the Ocean"), QStringLiteral("t2")},
        {false, QStringLiteral("Port na bPúcaí"), QStringLiteral("t3")},
        {true, QStringLiteral("O'Sullivan's March"), QStringLiteral("t4")},
    };
    for (qsizetype i = 0; i + 1 < lines.size() && i < 16; ++i) {
        entries.emplace_back(i % 2 == 1, lines[i], QStringLiteral("u%1").arg(i % 5));
    }
    fuzz::refusedCleanly([&] {
        const library::TuneSearchIndex index(entries);
        const library::TuneSearchResults results = index.search(lines.back());
        for (int i = 0; i < results.size(); ++i) results.find(results.tuneIdAt(i));
    });
    return 0;
}
