// The ABC export.
#include "features/export/services/abc_export.h"

#include "core/concurrency/ui_task.h"
#include "core/foundation/build_info.h"
#include "core/foundation/errors.h"
#include "features/export/domain/export_file_names.h"
#include "features/export/domain/processed_abc_notation.h"
#include "features/library/domain/tune.h"
#include "features/score/services/pc_score_assets.h"
#include "features/set_builder/domain/trad_set.h"

#include <zip.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace reelvane::exports {

namespace {

/// The Unix permissions of every archive entry: rw-r--r--.
constexpr zip_uint32_t kEntryMode = 0644;

// The set is taken by value so that the coroutine owns it across the waits for each score. Tunes
// are handled strictly one after another, so the files keep entry order and the first throw ends
// the whole export.
concurrency::UiTask<std::vector<ExportFile>> buildFiles(score::PcScoreAssets* assets,
                                                        set_builder::TradSet set,
                                                        bool autoRepair, bool processed) {
    if (set.entries().empty()) throw StateError("The Set has no tunes.");
    // Taken once from the whole set, so each regenerated tune is loaded under the same harmony
    // request.
    const harmony::HarmonyRequest request = assets->requestFor(set);
    std::vector<ExportFile> files;
    files.reserve(set.entries().size());
    for (std::size_t i = 0; i < set.entries().size(); ++i) {
        const library::Tune tune = set.entries()[i].tune();
        // Checked for regenerated exports too, before the score is loaded. ABC made of whitespace
        // alone counts as missing.
        if (tune.abc().trimmed().isEmpty())
            throw StateError("Missing ABC: " + tune.title().toStdString());
        QString text;
        if (processed) {
            const score::PcScoreAssets::Options options{
                .autoRepair = autoRepair, .includeNotation = false, .request = request};
            const QFuture<score::ScoreSource> loading = assets->forTune(tune, options);
            const score::ScoreSource map = co_await loading;
            // The wait can succeed and still give a null source, which is dereferenced just below.
            if (!map) throw StateError("Missing score: " + tune.title().toStdString());
            text = withExportHeader(processedAbcNotation(*map, tune.key(), tune.meter()),
                                    tune.title(), tune.rhythm(), AbcExport::sourceLine());
        } else {
            text = tune.abc();
        }
        // The index starts at 0 and the numbering at 1, so the first entry is named "01-" and its
        // title.
        files.push_back({text.toUtf8(), numberedAbcFileName(static_cast<int>(i), tune.title())});
    }
    co_return files;
}

concurrency::UiTask<QByteArray> buildBytes(score::PcScoreAssets* assets, set_builder::TradSet set,
                                           bool autoRepair, bool isSet, bool processed) {
    const QFuture<std::vector<ExportFile>> building =
        buildFiles(assets, std::move(set), autoRepair, processed).future();
    const std::vector<ExportFile> files = co_await building;
    // front() exists because AbcExport::build lets a single-tune export through only with exactly
    // one entry.
    if (!isSet) co_return files.front().bytes;
    co_return AbcExport::zip(files);
}

// The message is composed before zip_error_fini, because the text from zip_error_strerror belongs
// to the error object and is freed with it.
[[noreturn]] void failZip(const char* what, zip_error_t* error) {
    const std::string message = std::string("Could not write the zip archive: ") + what + ": " +
                                zip_error_strerror(error);
    zip_error_fini(error);
    throw StateError(message);
}

}  // namespace

QString AbcExport::sourceLine() {
    return QString::fromUtf8(build::kProductName) + u' ' + QString::fromUtf8(build::kProductWebPage);
}

QFuture<std::vector<ExportFile>> AbcExport::files(const set_builder::TradSet& set,
                                                  bool autoRepair, bool processed) {
    return buildFiles(assets_, set, autoRepair, processed).future();
}

QFuture<QByteArray> AbcExport::build(const set_builder::TradSet& set, bool autoRepair, bool isSet,
                                     bool processed) {
    // Reported through the future, so callers handle a single way of failing. An empty set with
    // isSet true passes here and is refused in buildFiles.
    if (!isSet && set.entries().size() != 1) {
        return concurrency::failedFuture<QByteArray>(
            std::make_exception_ptr(ArgumentError("A single-tune export requires one tune.")));
    }
    return buildBytes(assets_, set, autoRepair, isSet, processed).future();
}

QByteArray AbcExport::zip(const std::vector<ExportFile>& files) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr) failZip("buffer", &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        // A failed open does not take over the source, so it is still ours to free; after a
        // successful open the archive owns it.
        zip_source_free(buffer);
        failZip("open", &error);
    }
    // The buffer outlives the archive: its bytes are read after the archive is closed.
    zip_source_keep(buffer);
    // Copies the archive's error first, since zip_discard frees the archive together with its
    // error. It then drops our extra reference to the buffer and throws through failZip, so code
    // after a call to abandon does not run.
    auto abandon = [&](const char* what) {
        zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)),
                      zip_error_code_system(zip_get_error(archive)));
        zip_discard(archive);
        zip_source_free(buffer);
        failZip(what, &error);
    };
    for (const ExportFile& file : files) {
        // libzip reads the data when the archive is closed; `files` outlives that.
        zip_source_t* data = zip_source_buffer(archive, file.bytes.constData(),
                                               static_cast<zip_uint64_t>(file.bytes.size()), 0);
        if (data == nullptr) abandon("entry data");
        const QByteArray name = file.name.toUtf8();
        // On success the archive takes ownership of `data`; on failure it stays with us and is
        // freed before abandoning. The flags mark the name as UTF-8 and let a repeated name
        // replace the earlier entry.
        const zip_int64_t index =
            zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(data);
            abandon("entry");
        }
        // For Unix entries the mode sits in the upper 16 bits of the external attributes: 0644 is
        // 0x1A4, which shifted becomes 0x01A40000.
        if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, kEntryMode << 16) < 0) {
            abandon("entry mode");
        }
    }
    // The archive is really written here. A successful close frees it, but a failed one leaves it
    // open, so abandon must still discard it.
    if (zip_close(archive) < 0) abandon("archive");

    QByteArray bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The reference kept above makes the buffer readable after the close. Its stat gives the
    // finished archive's size, which sizes the result.
    if (zip_source_stat(buffer, &stat) < 0 || zip_source_open(buffer) < 0) {
        zip_error_set(&error, ZIP_ER_READ, 0);
        zip_source_free(buffer);
        failZip("read", &error);
    }
    bytes.resize(static_cast<qsizetype>(stat.size));
    const zip_int64_t read = zip_source_read(buffer, bytes.data(), stat.size);
    zip_source_close(buffer);
    zip_source_free(buffer);
    // A short read counts as a failure too, so a truncated archive is not returned. The source is
    // already released at this point, leaving just the error for failZip.
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
        zip_error_set(&error, ZIP_ER_READ, 0);
        failZip("read", &error);
    }
    zip_error_fini(&error);
    return bytes;
}

}  // namespace reelvane::exports
