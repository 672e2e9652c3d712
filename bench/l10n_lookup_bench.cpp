// Text lookup: a source a language table answers, a miss that runs the whole chain down to the
// runtime templates and prefixes, and loading every table from the built archive.
#include <QtConcurrent>

#include <benchmark/benchmark.h>

#include <memory>

#include "core/l10n/app_localizations.h"
#include "core/l10n/text_tables.h"
#include "core/platform/asset_bundle.h"
#include "core/platform/resource_archive.h"

namespace {

using reelvane::l10n::AppLocalizations;
using reelvane::l10n::TextTables;

/// Reads keys straight from the archive, so every load really reads and inflates its entry.
class ArchiveBundle : public reelvane::platform::AssetBundle {
public:
    explicit ArchiveBundle(QString path) : archive_(std::move(path)) {}

    QFuture<QByteArray> load(const QString& key) override {
        std::optional<QByteArray> bytes = archive_.read(key);
        if (!bytes) throw std::runtime_error("not archived: " + key.toStdString());
        return QtFuture::makeReadyFuture(std::move(*bytes));
    }

private:
    reelvane::platform::ResourceArchive archive_;
};

std::shared_ptr<const TextTables> builtTables() {
    ArchiveBundle bundle(QStringLiteral(REELVANE_BUILT_ARCHIVE));
    return TextTables::load(bundle);
}

void BM_TableHit(benchmark::State& state) {
    TextTables::install(builtTables());
    const AppLocalizations english(QLocale(QStringLiteral("en")));
    for (auto _ : state) benchmark::DoNotOptimize(english.text(u"请先切换到自定义再修改速度"));
}
BENCHMARK(BM_TableHit);

void BM_MissThroughRuntime(benchmark::State& state) {
    TextTables::install(builtTables());
    const AppLocalizations japanese(QLocale(QStringLiteral("ja")));
    for (auto _ : state) {
        benchmark::DoNotOptimize(japanese.text(u"没有任何表认识这一句：它一直走到最后一步。"));
    }
}
BENCHMARK(BM_MissThroughRuntime);

void BM_LoadAllTables(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(builtTables());
}
BENCHMARK(BM_LoadAllTables)->Unit(benchmark::kMillisecond);

}  // namespace
