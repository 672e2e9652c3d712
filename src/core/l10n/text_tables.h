// The translation tables as data: read once from the resource archive (strict UTF-8, one row
// per source text with its languages side by side) and shared read-only by every lookup.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <array>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/l10n/text_language.h"

namespace reelvane::platform {
class AssetBundle;
}

namespace reelvane::l10n {

/// One text in up to five languages. An empty cell is no text in that language: the lookup
/// goes on as if the row did not exist for it.
struct TextRow {
    std::array<QString, 5> cells;  ///< indexed by TextLanguage
    int line = 0;                  ///< where the row stands in its file, for messages

    /// The cell of `language`, or null when it is empty.
    const QString* in(TextLanguage language) const {
        const QString& cell = cells[static_cast<std::size_t>(language)];
        return cell.isEmpty() ? nullptr : &cell;
    }
};

/// Hash and equality that let a table keyed by QString be searched with a QStringView.
struct TextKeyHash {
    using is_transparent = void;
    std::size_t operator()(QStringView key) const noexcept { return qHash(key); }
};
struct TextKeyEqual {
    using is_transparent = void;
    bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
};
using TextTable = std::unordered_map<QString, TextRow, TextKeyHash, TextKeyEqual>;

/// A runtime message with values: a pattern over the whole cleaned message and, per language
/// (English, Japanese, Korean, Traditional Chinese), a form that places the captured groups.
class RuntimeTemplate {
public:
    /// A literal piece, or a captured group (`group` > 0) inserted as it was.
    struct Piece {
        QString literal;
        int group = 0;
    };

    RuntimeTemplate(QRegularExpression pattern, std::array<std::vector<Piece>, 4> forms, int line)
        : pattern_(std::move(pattern)), forms_(std::move(forms)), line_(line) {}

    const QRegularExpression& pattern() const { return pattern_; }
    int line() const { return line_; }
    /// Whether the file gives a form in `language`.
    bool hasForm(TextLanguage language) const {
        return language != TextLanguage::simplifiedChinese &&
               !forms_[static_cast<std::size_t>(language)].empty();
    }
    /// The form of `language` (not Simplified Chinese, which has none) for a match of the
    /// pattern.
    QString apply(const QRegularExpressionMatch& match, TextLanguage language) const;

private:
    QRegularExpression pattern_;
    std::array<std::vector<Piece>, 4> forms_;
    int line_;
};

/// A leading phrase of runtime messages (ending in an ASCII colon) with its translations; the
/// rest of the message follows the translated phrase unchanged.
struct RuntimePrefix {
    QString phrase;
    TextRow row;
};

/// Every table of the lookup chain. Immutable once loaded; one instance is installed for the
/// whole program and shared by every lookup.
class TextTables {
public:
    /// The asset keys of the table files, as the archive packs them.
    static constexpr const char* kTextsKey = "assets/l10n/texts.tsv";
    static constexpr const char* kRuntimeMessagesKey = "assets/l10n/runtime_messages.tsv";
    static constexpr const char* kRuntimeTemplatesKey = "assets/l10n/runtime_templates.tsv";
    static constexpr const char* kRuntimePrefixesKey = "assets/l10n/runtime_prefixes.tsv";
    static constexpr const char* kManualKey = "assets/l10n/manual.json";
    static constexpr const char* kReleaseNotesKey = "assets/l10n/release_notes.json";
    static constexpr const char* kLegalKey = "assets/l10n/legal.json";

    /// The files' texts by asset key; a key that is absent reads as an empty table.
    using Files = std::map<QString, QString>;

    /// Empty tables: every lookup misses.
    TextTables();

    /// Reads every table file from `bundle` (each must exist and be strict UTF-8) and parses
    /// them as `parse` does. Raises FormatException "<key>:<line>: …" for a bad file.
    static std::shared_ptr<const TextTables> load(platform::AssetBundle& bundle);
    /// Parses the files. Raises FormatException naming the file and line of a wrong cell
    /// count, a duplicate source, a bad escape, a template that does not compile or uses a
    /// group its pattern lacks, and of malformed JSON or a JSON value of the wrong kind.
    static std::shared_ptr<const TextTables> parse(const Files& files);

    /// Makes `tables` the ones every lookup reads. UI thread.
    static void install(std::shared_ptr<const TextTables> tables);
    /// The installed tables; empty tables until `install` is called.
    static std::shared_ptr<const TextTables> current();

    /// Rows of the language tables ("texts.tsv"): English, Japanese, Korean, Traditional and
    /// the Simplified-Chinese override.
    const TextRow* languageRow(QStringView source) const { return find(texts_, source); }
    /// The exact runtime-message rows (no Simplified cell: the message is the Simplified text).
    const TextRow* runtimeRow(QStringView message) const { return find(runtime_, message); }
    /// Manual rows: English, Simplified, Traditional, Japanese and Korean texts of a key.
    const TextRow* manualRow(QStringView key) const { return find(manual_, key); }
    /// Release-note rows: English, Traditional, Japanese and Korean (no Simplified cell).
    const TextRow* releaseNoteRow(QStringView key) const { return find(releaseNotes_, key); }
    /// Legal rows: a Simplified-Chinese cell always (it makes the key a legal key), the other
    /// four where the file gives them.
    const TextRow* legalRow(QStringView key) const { return find(legal_, key); }

    const std::vector<RuntimeTemplate>& runtimeTemplates() const { return templates_; }
    const std::vector<RuntimePrefix>& runtimePrefixes() const { return prefixes_; }

    const TextTable& languageTable() const { return texts_; }
    const TextTable& runtimeTable() const { return runtime_; }
    const TextTable& manualTable() const { return manual_; }
    const TextTable& releaseNoteTable() const { return releaseNotes_; }
    const TextTable& legalTable() const { return legal_; }

private:
    static const TextRow* find(const TextTable& table, QStringView key) {
        const auto it = table.find(key);
        return it == table.end() ? nullptr : &it->second;
    }

    TextTable texts_;
    TextTable runtime_;
    TextTable manual_;
    TextTable releaseNotes_;
    TextTable legal_;
    std::vector<RuntimeTemplate> templates_;
    std::vector<RuntimePrefix> prefixes_;
};

}  // namespace reelvane::l10n
