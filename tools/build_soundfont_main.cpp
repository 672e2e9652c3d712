// reelvane_build_soundfont --source FILE --output FILE [--log FILE] [--piano-mezzo-only]:
// makes the built-in SoundFont from a General MIDI SF2/SF3 file and stores it with the
// program's own container tags, ready for the resource archive.
#include <QStringList>

#include <cstdio>
#include <exception>

#include "built_in_soundfont.h"
#include "core/audio/soundfont_asset_codec.h"
#include "file_output.h"
#include "soundfont_file.h"

namespace {

// The resource archive refuses entries above this size.
constexpr qsizetype maximumEntryBytes = 64LL * 1024 * 1024;

}  // namespace

// Parses the source, builds the reduced SoundFont, serializes and checks it, and only then packs
// and writes it. Returns 2 for a bad command line, 1 for a failure while building or writing, and
// 0 on success.
int main(int argc, char** argv) {
    using namespace reelvane::tools;
    QString source, output, log;
    bool pianoMezzoOnly = false;
    for (int i = 1; i < argc; ++i) {
        const QString name = QString::fromLocal8Bit(argv[i]);
        if (name == u"--piano-mezzo-only") {
            // This option takes no value, so it is matched without asking for a following
            // argument. The others need one: a trailing "--output" falls through to the usage
            // message.
            pianoMezzoOnly = true;
        } else if (i + 1 < argc && name == u"--source") {
            source = QString::fromLocal8Bit(argv[++i]);
        } else if (i + 1 < argc && name == u"--output") {
            output = QString::fromLocal8Bit(argv[++i]);
        } else if (i + 1 < argc && name == u"--log") {
            log = QString::fromLocal8Bit(argv[++i]);
        } else {
            // An empty source marks the whole command line as bad, even if a good one was given
            // before. The break keeps a later "--source" from filling it again.
            source.clear();
            break;
        }
    }
    if (source.isEmpty() || output.isEmpty()) {
        std::fprintf(stderr,
                     "usage: reelvane_build_soundfont --source FILE --output FILE "
                     "[--log FILE] [--piano-mezzo-only]\n");
        return 2;
    }
    try {
        const SoundfontFile input = SoundfontFile::parse(readWholeFile(source));
        const BuiltInSoundfont built = buildBuiltInSoundfont(input, pianoMezzoOnly);
        const QByteArray plain = built.file.serialize();
        // Read back: every chunk size and index of what we wrote is checked again.
        const SoundfontFile check = SoundfontFile::parse(plain);
        // Parsing has already thrown on broken sizes or indexes; the counts catch presets or
        // samples lost on the way.
        if (check.presets.size() != built.file.presets.size() ||
            check.samples.size() != built.file.samples.size())
            throw std::runtime_error("the written SoundFont does not read back");
        // Measured on the plain bytes, before packing; exactly 64 MiB still passes.
        if (plain.size() > maximumEntryBytes)
            throw std::runtime_error("the SoundFont is above the archive's 64 MiB entry limit");
        // All checks stand before this first write, so a failed one leaves an existing output file
        // as it was.
        writeFileAtomically(output, reelvane::audio::packBundledSoundfont(plain));

        QString report = QStringLiteral(
                             "Built-in SoundFont from %1: %2 presets, %3 instruments, "
                             "%4 samples, %5 bytes\n")
                             .arg(source)
                             .arg(check.presets.size())
                             .arg(check.instruments.size())
                             .arg(check.samples.size())
                             .arg(plain.size());
        // Name and source go into one `arg` call, so a "%4" inside a name is not taken for a
        // placeholder.
        for (const BuiltInPresetSource& preset : built.sources)
            report += QStringLiteral("%1:%2 \"%3\" <- %4\n")
                          .arg(preset.bank)
                          .arg(preset.program)
                          .arg(QString::fromLatin1(preset.name), preset.source);
        // Written after the SoundFont, so a failure here returns 1 with the new output already in
        // place.
        if (!log.isEmpty()) writeFileAtomically(log, report.toUtf8());
        // Only the summary line goes to the console, and `section` drops its line break; the
        // preset lines appear in the log alone.
        std::fputs(report.section(u'\n', 0, 0).toUtf8().constData(), stdout);
        std::fputs("\n", stdout);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "reelvane_build_soundfont failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
