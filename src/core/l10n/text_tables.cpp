/*
 * Turns the table files into one immutable set of lookup tables and holds the set currently
 * installed. Tab-separated files pass through readTsv and JSON files through parseRows; both end
 * in rows whose cells are indexed by TextLanguage and which remember their line for error
 * messages. The first fault raises an exception, so a caller of load or parse gets either complete
 * tables or none. Installing swaps a shared pointer under a mutex, and readers take their own copy
 * of that pointer.
 */
#include "core/l10n/text_tables.h"

#include <QFuture>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "core/foundation/errors.h"
#include "core/platform/asset_bundle.h"

namespace reelvane::l10n {
namespace {

using Language = TextLanguage;

[[noreturn]] void fail(const QString& file, int line, const QString& what) {
    // `what` is filled in last, so a "%1" inside a quoted cell is not mistaken for a placeholder.
    throw FormatException(QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(what).toStdString());
}

// --- Tab-separated tables ---------------------------------------------------------------------

/// Undoes the cell escapes "\n", "\t" and "\\"; any other backslash is a fault.
QString unescapeCell(const QString& cell, const QString& file, int line) {
    if (!cell.contains(u'\\')) return cell;
    QString text;
    text.reserve(cell.size());
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const QChar c = cell.at(i);
        if (c != u'\\') {
            text += c;
            continue;
        }
        // A backslash at the very end of the cell leaves `next` null, which matches no escape and
        // is refused below.
        const QChar next = i + 1 < cell.size() ? cell.at(i + 1) : QChar();
        if (next == u'n') {
            text += u'\n';
        } else if (next == u't') {
            text += u'\t';
        } else if (next == u'\\') {
            text += u'\\';
        } else {
            fail(file, line, QStringLiteral("bad escape \"\\%1\"").arg(next));
        }
        // Steps over the escaped character, so two backslashes followed by "n" become one
        // backslash and an "n", not a line break.
        ++i;
    }
    return text;
}

struct TsvLine {
    int line;
    QStringList cells;
};

/// The data lines of a table whose first line is `header`; blank lines and lines starting
/// with "#" (comments grouping the rows) are skipped.
std::vector<TsvLine> readTsv(const QString& file, const QString& text, const QStringList& header) {
    const QStringList lines = text.split(u'\n');
    // An empty file splits into one empty line and therefore fails here too.
    if (lines.isEmpty() || lines.front() != header.join(u'\t')) {
        fail(file, 1, QStringLiteral("the header must be \"%1\"").arg(header.join(u' ')));
    }
    std::vector<TsvLine> rows;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& raw = lines.at(i);
        const int line = static_cast<int>(i + 1);
        // The empty piece after a final line break is dropped here as well. A source text starting
        // with "#" cannot be a row, since its line reads as a comment.
        if (raw.isEmpty() || raw.startsWith(u'#')) continue;
        // Without this, a file with CRLF line ends would carry the carriage return into the last
        // cell of its rows.
        if (raw.contains(u'\r')) fail(file, line, QStringLiteral("carriage return in a line"));
        QStringList cells = raw.split(u'\t');
        if (cells.size() != header.size()) {
            fail(file, line,
                 QStringLiteral("%1 cells where the header has %2")
                     .arg(cells.size())
                     .arg(header.size()));
        }
        // Done after the split, so an escaped tab becomes part of the text instead of starting
        // another column.
        for (QString& cell : cells) cell = unescapeCell(cell, file, line);
        if (cells.front().isEmpty()) fail(file, line, QStringLiteral("empty first cell"));
        rows.push_back({line, std::move(cells)});
    }
    return rows;
}

/// A row whose cells (after the first) are in the languages `columns` names.
TextRow rowOf(const TsvLine& line, std::initializer_list<Language> columns) {
    TextRow row;
    row.line = line.line;
    int cell = 1;
    for (Language language : columns) {
        // The enum value is the index, so the order of `columns` must follow the file's header
        // while the place in the row does not depend on it. Languages not named keep an empty
        // cell, which `in` reports as no text.
        row.cells[static_cast<std::size_t>(language)] = line.cells.at(cell++);
    }
    return row;
}

void insertUnique(TextTable& table, const QString& key, TextRow row, const QString& file) {
    const int line = row.line;
    const auto [it, inserted] = table.try_emplace(key, std::move(row));
    if (!inserted) {
        fail(file, line,
             QStringLiteral("duplicate \"%1\" (first on line %2)").arg(key).arg(it->second.line));
    }
}

// Must keep the order of runtimeHeader: a column swapped in only one of them would put texts under
// the wrong language without any error.
constexpr std::initializer_list<Language> kRuntimeColumns = {
    Language::english, Language::japanese, Language::korean, Language::traditionalChinese};

QStringList runtimeHeader(const QString& first) {
    return {first, QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ko"),
            QStringLiteral("zh_TW")};
}

TextTable readTextTable(const QString& file, const QString& text) {
    static const QStringList header = {QStringLiteral("source"), QStringLiteral("en"),
                                       QStringLiteral("ja"),     QStringLiteral("ko"),
                                       QStringLiteral("zh_TW"),  QStringLiteral("zh_CN")};
    TextTable table;
    for (const TsvLine& line : readTsv(file, text, header)) {
        insertUnique(table, line.cells.front(),
                     rowOf(line, {Language::english, Language::japanese, Language::korean,
                                  Language::traditionalChinese, Language::simplifiedChinese}),
                     file);
    }
    return table;
}

TextTable readRuntimeTable(const QString& file, const QString& text) {
    TextTable table;
    for (const TsvLine& line : readTsv(file, text, runtimeHeader(QStringLiteral("message")))) {
        insertUnique(table, line.cells.front(), rowOf(line, kRuntimeColumns), file);
    }
    return table;
}

/// A template form split into literal pieces and "$1"…"$9" group references.
std::vector<RuntimeTemplate::Piece> compileForm(const QString& form, int groups,
                                                const QString& file, int line) {
    // An empty form yields no pieces, which is how hasForm recognises a language without one.
    std::vector<RuntimeTemplate::Piece> pieces;
    QString literal;
    for (qsizetype i = 0; i < form.size(); ++i) {
        const QChar c = form.at(i);
        // Just one digit is read, so "$12" means group 1 followed by the text "2". A "$" before
        // anything but a digit stays literal.
        if (c == u'$' && i + 1 < form.size() && form.at(i + 1).isDigit()) {
            const int group = form.at(i + 1).digitValue();
            // Zero is refused along with numbers that are too high, because group 0 marks a
            // literal piece.
            if (group < 1 || group > groups) {
                fail(file, line,
                     QStringLiteral("\"$%1\" names no group of the pattern").arg(group));
            }
            // Flushes the text gathered so far and empties it: "a$1b" becomes the literal "a",
            // group 1, then the literal "b".
            if (!literal.isEmpty()) pieces.push_back({std::exchange(literal, {}), 0});
            pieces.push_back({{}, group});
            ++i;
        } else {
            literal += c;
        }
    }
    if (!literal.isEmpty()) pieces.push_back({literal, 0});
    return pieces;
}

std::vector<RuntimeTemplate> readTemplates(const QString& file, const QString& text) {
    std::vector<RuntimeTemplate> templates;
    std::set<QString> patterns;
    // The templates keep their file order and runtimeMessage takes the first match, so a specific
    // pattern must stand above a general one that also fits.
    for (const TsvLine& line : readTsv(file, text, runtimeHeader(QStringLiteral("pattern")))) {
        const QString& source = line.cells.front();
        if (!patterns.insert(source).second) {
            fail(file, line.line, QStringLiteral("duplicate pattern \"%1\"").arg(source));
        }
        // The anchors wrap the pattern in a non-capturing group, so "$1" still means the first
        // group in the file. The cell has already been unescaped: a digit class must be written
        // with two backslashes there, as a single one before "d" is a bad escape.
        QRegularExpression pattern(QRegularExpression::anchoredPattern(source));
        if (!pattern.isValid()) {
            fail(file, line.line,
                 QStringLiteral("pattern does not compile: %1").arg(pattern.errorString()));
        }
        // Compiles the pattern now rather than during the first messages that are matched.
        pattern.optimize();
        // Read only after the validity check, since an invalid pattern has no usable count.
        const int groups = pattern.captureCount();
        std::array<std::vector<RuntimeTemplate::Piece>, 4> forms;
        // Form i comes from column i + 1 and is later picked by enum value. This works because the
        // header order en, ja, ko, zh_TW equals the first four values of TextLanguage; reordering
        // either would serve the wrong language.
        for (std::size_t i = 0; i < forms.size(); ++i) {
            forms[i] =
                compileForm(line.cells.at(static_cast<qsizetype>(i) + 1), groups, file, line.line);
        }
        templates.emplace_back(std::move(pattern), std::move(forms), line.line);
    }
    return templates;
}

std::vector<RuntimePrefix> readPrefixes(const QString& file, const QString& text) {
    std::vector<RuntimePrefix> prefixes;
    std::set<QString> phrases;
    for (const TsvLine& line : readTsv(file, text, runtimeHeader(QStringLiteral("phrase")))) {
        if (!phrases.insert(line.cells.front()).second) {
            fail(file, line.line, QStringLiteral("duplicate \"%1\"").arg(line.cells.front()));
        }
        prefixes.push_back({line.cells.front(), rowOf(line, kRuntimeColumns)});
    }
    return prefixes;
}

// --- JSON tables --------------------------------------------------------------------------------

int lineAt(const std::string& text, std::size_t byte) {
    byte = std::min(byte, text.size());
    return 1 +
           static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(byte), '\n'));
}

/// The line of the `occurrence`-th (from 1) member named `key`; 1 when it cannot be found.
int lineOfKey(const std::string& text, const std::string& key, int occurrence) {
    const std::string quoted = nlohmann::json(key).dump();
    std::size_t from = 0;
    for (int seen = 0;;) {
        const std::size_t at = text.find(quoted, from);
        if (at == std::string::npos) return 1;
        std::size_t after = at + quoted.size();
        while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])))
            ++after;
        // The colon after optional blanks separates a member name from a string value with the
        // same text.
        if (after < text.size() && text[after] == ':' && ++seen == occurrence) {
            return lineAt(text, at);
        }
        from = at + 1;
    }
}

/// Parses a JSON object of rows, refusing a key given twice (the plain parser would keep the
/// last one silently).
nlohmann::json parseRows(const QString& file, const std::string& text) {
    std::map<std::string, int> seen;
    std::string duplicate;
    const nlohmann::json::parser_callback_t check =
        [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
            // Depth 1 holds the keys of the outer object. Language names inside the rows lie
            // deeper and must not be counted, since they recur from row to row.
            if (event == nlohmann::json::parse_event_t::key && depth == 1 && duplicate.empty()) {
                const std::string key = parsed.get<std::string>();
                if (++seen[key] == 2) duplicate = key;
            }
            // Returning false would drop the value from the document.
            return true;
        };
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text, check);
    } catch (const nlohmann::json::parse_error& error) {
        // The parser counts bytes from 1, lineAt from 0; the test keeps a zero from wrapping
        // around in the unsigned subtraction.
        fail(file, lineAt(text, error.byte > 0 ? error.byte - 1 : 0),
             QStringLiteral("invalid JSON: %1").arg(QString::fromUtf8(error.what())));
    }
    // Reported after parsing has finished, so malformed JSON takes precedence over a repeated key.
    if (!duplicate.empty()) {
        fail(file, lineOfKey(text, duplicate, 2),
             QStringLiteral("duplicate \"%1\"").arg(QString::fromStdString(duplicate)));
    }
    if (!document.is_object()) fail(file, 1, QStringLiteral("the file must hold one object"));
    return document;
}

QString cellText(const nlohmann::json& value, const QString& file, int line) {
    if (!value.is_string()) fail(file, line, QStringLiteral("a text must be a JSON string"));
    return QString::fromStdString(value.get<std::string>());
}

struct LanguageKey {
    const char* name;
    Language language;
};
constexpr LanguageKey kLanguageKeys[] = {
    {"en", Language::english},
    {"zh_CN", Language::simplifiedChinese},
    {"zh_TW", Language::traditionalChinese},
    {"ja", Language::japanese},
    {"ko", Language::korean},
};

/// A row given as an object of language cells ("en", "zh_CN", "zh_TW", "ja", "ko").
TextRow rowFromObject(const nlohmann::json& value, const QString& file, int line) {
    TextRow row;
    row.line = line;
    // Languages the object leaves out keep an empty cell, so a partial row is accepted here;
    // readJsonTable adds the stricter rule for legal rows.
    for (const auto& [name, cell] : value.items()) {
        const LanguageKey* key = nullptr;
        for (const LanguageKey& candidate : kLanguageKeys) {
            if (name == candidate.name) key = &candidate;
        }
        if (key == nullptr) {
            fail(file, line,
                 QStringLiteral("unknown language \"%1\"").arg(QString::fromStdString(name)));
        }
        row.cells[static_cast<std::size_t>(key->language)] = cellText(cell, file, line);
    }
    return row;
}

/// A row given as an array of exactly `columns.size()` texts in that order.
TextRow rowFromArray(const nlohmann::json& value, std::initializer_list<Language> columns,
                     const QString& file, int line) {
    // The type is tested as well as the size, because an object with the same number of members
    // would pass a size test alone.
    if (!value.is_array() || value.size() != columns.size()) {
        fail(file, line, QStringLiteral("a row must be an array of %1 texts").arg(columns.size()));
    }
    TextRow row;
    row.line = line;
    std::size_t i = 0;
    for (Language language : columns) {
        row.cells[static_cast<std::size_t>(language)] = cellText(value.at(i++), file, line);
    }
    return row;
}

// Differs from the tab-separated order: Simplified comes second here. Array rows carry no language
// names, so only their length and the string type are checked, and a changed order would mix up
// languages silently.
constexpr std::initializer_list<Language> kManualColumns = {
    Language::english, Language::simplifiedChinese, Language::traditionalChinese,
    Language::japanese, Language::korean};
constexpr std::initializer_list<Language> kReleaseNoteColumns = {
    Language::english, Language::traditionalChinese, Language::japanese, Language::korean};

enum class JsonTable { manual, releaseNotes, legal };

TextTable readJsonTable(const QString& file, const QString& text, JsonTable kind) {
    // The parser's error positions and the key search both count UTF-8 bytes, so they must work on
    // this string and not on the UTF-16 `text`.
    const std::string utf8 = text.toStdString();
    const nlohmann::json document = parseRows(file, utf8);
    TextTable table;
    std::map<std::string, int> occurrences;
    for (const auto& [key, value] : document.items()) {
        // The parsed object iterates in key order, not file order, so the line has to be searched
        // for in the text.
        const int line = lineOfKey(utf8, key, ++occurrences[key]);
        TextRow row;
        switch (kind) {
            case JsonTable::manual:
                // The five columns either named or in their fixed order.
                row = value.is_object() ? rowFromObject(value, file, line)
                                        : rowFromArray(value, kManualColumns, file, line);
                break;
            case JsonTable::releaseNotes:
                row = rowFromArray(value, kReleaseNoteColumns, file, line);
                break;
            case JsonTable::legal:
                if (!value.is_object()) fail(file, line, QStringLiteral("a row must be an object"));
                row = rowFromObject(value, file, line);
                // An empty "zh_CN" text fails like a missing one, since `in` returns null for
                // both.
                if (!row.in(Language::simplifiedChinese)) {
                    fail(file, line, QStringLiteral("a legal row needs its \"zh_CN\" text"));
                }
                break;
        }
        const QString name = QString::fromStdString(key);
        if (name.isEmpty()) fail(file, line, QStringLiteral("empty key"));
        insertUnique(table, name, std::move(row), file);
    }
    return table;
}

QString fileText(const TextTables::Files& files, const char* key) {
    const auto it = files.find(QString::fromLatin1(key));
    // A missing file and an empty one look alike in this result, so parse asks `present` first: a
    // missing file leaves its table empty, while an empty one is parsed and refused.
    return it == files.end() ? QString() : it->second;
}

bool present(const TextTables::Files& files, const char* key) {
    return files.count(QString::fromLatin1(key)) != 0;
}

std::mutex& installedMutex() {
    // Created on first use, so it is ready even for a caller that runs during static
    // initialisation.
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const TextTables>& installed() {
    // Starts as empty tables rather than null, so current can be dereferenced before the first
    // install. Callers must hold installedMutex while they touch the returned reference.
    static std::shared_ptr<const TextTables> tables = std::make_shared<const TextTables>();
    return tables;
}

}  // namespace

QString RuntimeTemplate::apply(const QRegularExpressionMatch& match, TextLanguage language) const {
    QString text;
    for (const Piece& piece : forms_.at(static_cast<std::size_t>(language))) {
        if (piece.group > 0) {
            // A group that took no part in the match adds nothing.
            text += match.capturedView(piece.group);
        } else {
            text += piece.literal;
        }
    }
    return text;
}

TextTables::TextTables() = default;

std::shared_ptr<const TextTables> TextTables::load(platform::AssetBundle& bundle) {
    Files files;
    for (const char* key : {kTextsKey, kRuntimeMessagesKey, kRuntimeTemplatesKey,
                            kRuntimePrefixesKey, kManualKey, kReleaseNotesKey, kLegalKey}) {
        const QString name = QString::fromLatin1(key);
        // result blocks until the file has been read, so the files load one after another on the
        // calling thread. Each of them gets an entry, so parse skips none.
        files[name] = bundle.loadString(name).result();
    }
    return parse(files);
}

std::shared_ptr<const TextTables> TextTables::parse(const Files& files) {
    // Filled while still mutable and handed out as const. An exception from a reader discards this
    // object, and the installed tables stay as they were.
    auto tables = std::make_shared<TextTables>();
    const auto name = [](const char* key) { return QString::fromLatin1(key); };
    if (present(files, kTextsKey)) {
        tables->texts_ = readTextTable(name(kTextsKey), fileText(files, kTextsKey));
    }
    if (present(files, kRuntimeMessagesKey)) {
        tables->runtime_ =
            readRuntimeTable(name(kRuntimeMessagesKey), fileText(files, kRuntimeMessagesKey));
    }
    if (present(files, kRuntimeTemplatesKey)) {
        tables->templates_ =
            readTemplates(name(kRuntimeTemplatesKey), fileText(files, kRuntimeTemplatesKey));
    }
    if (present(files, kRuntimePrefixesKey)) {
        tables->prefixes_ =
            readPrefixes(name(kRuntimePrefixesKey), fileText(files, kRuntimePrefixesKey));
    }
    if (present(files, kManualKey)) {
        tables->manual_ =
            readJsonTable(name(kManualKey), fileText(files, kManualKey), JsonTable::manual);
    }
    if (present(files, kReleaseNotesKey)) {
        tables->releaseNotes_ = readJsonTable(
            name(kReleaseNotesKey), fileText(files, kReleaseNotesKey), JsonTable::releaseNotes);
    }
    if (present(files, kLegalKey)) {
        tables->legal_ =
            readJsonTable(name(kLegalKey), fileText(files, kLegalKey), JsonTable::legal);
    }
    return tables;
}

void TextTables::install(std::shared_ptr<const TextTables> tables) {
    // Keeps the rule that the installed pointer is not null, on which the lookups rely when they
    // dereference it.
    if (!tables) tables = std::make_shared<const TextTables>();
    const std::lock_guard lock(installedMutex());
    // Readers that already hold the previous tables keep them alive until they let go, so a lookup
    // in progress is not disturbed.
    installed() = std::move(tables);
}

std::shared_ptr<const TextTables> TextTables::current() {
    const std::lock_guard lock(installedMutex());
    // The copy is made while the lock is held; copying the pointer during an install would be a
    // data race.
    return installed();
}

}  // namespace reelvane::l10n
