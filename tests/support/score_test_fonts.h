// Test helper: registers the application's packed fonts from the same Debian files the
// resource archive packs, so that no drawn picture depends on the fonts of the machine.
#pragma once

#include "core/theme/app_fonts.h"
#include "support/memory_bundle.h"

#include <QFile>

namespace reelvane::testing {

// The rail's Latin sans serif, where the build does not name it (Debian's fonts-liberation2).
#ifndef REELVANE_SANS_FONT
#define REELVANE_SANS_FONT "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
#endif
#ifndef REELVANE_SANS_BOLD_FONT
#define REELVANE_SANS_BOLD_FONT "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"
#endif
// The optional symbols font (Debian's fonts-noto-core); skipped when the file is absent.
#ifndef REELVANE_SYMBOLS_FONT
#define REELVANE_SYMBOLS_FONT "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf"
#endif

/// Registers the font files (once per run) as if the archive had served them.
inline void registerScoreFonts(const char* musicFont, const char* monoFont, const char* textFont) {
    if (theme::AppFonts::registered()) return;
    MemoryBundle bundle;
    const std::pair<QString, const char*> files[] = {
        {theme::AppFonts::musicFontKey, musicFont},
        {theme::AppFonts::monoFontKey, monoFont},
        {theme::AppFonts::textFontKey, textFont},
        {theme::AppFonts::latinSansFontKey, REELVANE_SANS_FONT},
        {theme::AppFonts::latinSansBoldFontKey, REELVANE_SANS_BOLD_FONT},
        {theme::AppFonts::symbolsFontKey, REELVANE_SYMBOLS_FONT}};
    for (const auto& [key, path] : files) {
        QFile file(QString::fromUtf8(path));
        if (file.open(QIODevice::ReadOnly)) bundle.assets.insert(key, file.readAll());
    }
    theme::AppFonts::registerFrom(bundle);
}

#ifdef REELVANE_MUSIC_FONT
/// The fonts this build packs (test programs that draw are given their paths).
inline void registerScoreFonts() {
    registerScoreFonts(REELVANE_MUSIC_FONT, REELVANE_MONO_FONT, REELVANE_TEXT_FONT);
}
#endif

}  // namespace reelvane::testing
