// ABC from outside (pasted text, share files, backups): the input check, then the import's
// compile of what it accepted, plain and with automatic repair, and the import editor's check of
// the notation with its compile.
#include "features/library/data/abc/abc_input_check.h"
#include "features/library/data/compiled_user_abc.h"
#include "features/library/data/user_abc_draft.h"
#include "features/library/data/user_abc_import.h"
#include "fuzz_text.h"

using namespace reelvane;

// Takes one text through the import as a user's paste would go: inspection yields a draft, and the
// draft is compiled three times with different options. The outer guard ends the run when
// inspection refuses the text, as there is then no draft. Each inner guard confines a refusal to
// its own attempt, so the later ones still run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = fuzz::utf8Text(data, size);
    fuzz::refusedCleanly([&] {
        const library::UserAbcDraft draft = library::UserAbcImport::inspect(text);
        // Without repair first; a refusal there does not keep the repairing compile from running.
        for (const bool repair : {false, true}) {
            fuzz::refusedCleanly([&] {
                library::UserAbcImport::compile({.assetPath = QStringLiteral("user-abc/fuzz.abc"),
                                                 .source = draft.abc(),
                                                 .title = draft.title(),
                                                 .rhythm = draft.rhythm(),
                                                 .meter = draft.meter(),
                                                 .key = draft.key(),
                                                 .autoRepair = repair});
            });
        }
        fuzz::refusedCleanly([&] {
            // Checks the raw text, not the draft, and a refusal here skips the compile below.
            library::AbcInputCheck::checkNotation(text);
            library::UserAbcImport::compile({.assetPath = QStringLiteral("user-abc/fuzz.abc"),
                                             .source = draft.abc(),
                                             .title = draft.title(),
                                             .rhythm = draft.rhythm(),
                                             .meter = draft.meter(),
                                             .key = draft.key(),
                                             .playsAsWritten = true});
        });
    });
    return 0;
}
