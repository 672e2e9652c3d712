// Scans the sources for texts the tables must answer: every looked-up source has a complete
// row, no bare Qt `tr("`, and every Chinese, Japanese or Korean literal of the model and
// services layers is answered by a table or named in the short list below with its reason.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

#include "core/l10n/text_tables.h"
#include "core/platform/file_asset_bundle.h"
#include "reelvane_test_paths.h"

namespace reelvane::l10n::text_coverage_tests {
namespace {

/// One string literal (adjacent literals joined) and the code just before it.
struct Literal {
    // Relative to the scanned folder; the lower-layer test puts the folder's own path in front of
    // it.
    QString file;
    // Counted from 1. For joined literals it is the line where the first one starts.
    int line = 0;
    QString text;
    // Also false when the quote follows an identifier that is no encoding prefix, such as a macro
    // name.
    bool narrow = false;  ///< written without an encoding prefix
    // Covers the literal's own line and leaves out its prefix, so a call's opening parenthesis on
    // that line is the last thing in it apart from spaces.
    QString before;       ///< the code before the literal on its line, comments removed
};

/// Reads C++ source into its string literals, skipping comments and character literals.
std::vector<Literal> literalsOf(const QString& file, const QString& code) {
    // One pass with i as the cursor: each branch consumes one token and continues. Comments are
    // tested before quotes, so a quote inside a comment cannot open a literal.
    std::vector<Literal> literals;
    // Literals are stored here as an empty pair of quotes and character literals as a quoted
    // space, so their contents are never taken for code by the patterns that read this text.
    QString lineCode;  // the current line's code outside comments and literals
    int line = 1;
    qsizetype i = 0;
    // Gives a null character past the end, so the lookahead of one or two characters needs no
    // bounds checks.
    const auto at = [&](qsizetype k) { return k < code.size() ? code.at(k) : QChar(); };
    // Stays -1 until the first literal, which therefore has nothing to join.
    qsizetype lastEnd = -1;  // where the last literal ended
    while (i < code.size()) {
        const QChar c = code.at(i);
        // Clears the line's code but not lastEnd, so literals on consecutive lines can still be
        // joined.
        if (c == u'\n') {
            ++line;
            lineCode.clear();
            ++i;
            continue;
        }
        // Stops on the newline without consuming it, so the branch above counts the line and
        // clears its code.
        if (c == u'/' && at(i + 1) == u'/') {
            while (i < code.size() && code.at(i) != u'\n') ++i;
            continue;
        }
        // Counts the newlines inside the comment, since the main loop never sees them. Code before
        // the comment stays in lineCode.
        if (c == u'/' && at(i + 1) == u'*') {
            i += 2;
            while (i < code.size() && !(code.at(i) == u'*' && at(i + 1) == u'/')) {
                if (code.at(i) == u'\n') ++line;
                ++i;
            }
            i += 2;
            continue;
        }
        // In 1'000 the quote has a digit on each side and no quote two places on, so it is skipped
        // as a separator. In u'a' the neighbours are letters too, but the closing quote stands two
        // places on, so it is read as a character literal.
        if (c == u'\'') {
            // A character literal, unless it is a digit separator (1'000).
            if (i > 0 && code.at(i - 1).isLetterOrNumber() && at(i + 1).isLetterOrNumber() &&
                at(i + 2) != u'\'') {
                ++i;
                continue;
            }
            // The loop below steps over a backslash together with the character after it, so an
            // escaped quote does not end the literal early.
            ++i;
            while (i < code.size() && code.at(i) != u'\'') i += code.at(i) == u'\\' ? 2 : 1;
            ++i;
            lineCode += u"' '";
            continue;
        }
        if (c == u'"') {
            // The encoding prefix and raw marker are the identifier characters just before.
            qsizetype p = lineCode.size();
            // Walks back over identifier characters. For return u8R before a quote it stops after
            // the space and leaves u8R; for tr( it stops at once and leaves an empty prefix.
            while (p > 0 && (lineCode.at(p - 1).isLetterOrNumber() || lineCode.at(p - 1) == u'_'))
                --p;
            const QString prefix = lineCode.mid(p);
            // An empty prefix matches as well, so a plain literal counts as prefixed. Any other
            // identifier before the quote fails the match, and its literal is neither raw, narrow
            // nor joined.
            static const QRegularExpression kPrefix(QStringLiteral("^(u8|u|U|L)?R?$"));
            const bool isPrefix = kPrefix.match(prefix).hasMatch();
            const bool raw = isPrefix && prefix.endsWith(u'R');
            const qsizetype prefixStart = i - prefix.size();
            // Mirrors how the compiler concatenates literals: u"ab" and u"cd" with just whitespace
            // or a newline between them become one text, abcd. A comma or other code between them
            // keeps them apart.
            const bool joinable = isPrefix && lastEnd >= 0 &&
                                  code.mid(lastEnd, prefixStart - lastEnd).trimmed().isEmpty();
            QString text;
            // Saved before the text is read, because a raw literal may move the line counter on.
            const int startLine = line;
            ++i;
            if (raw) {
                // The characters between the quote and the parenthesis form the delimiter. For
                // R"x(ab)x" the closing sequence is )x" and the text is ab, so quotes and
                // parentheses inside the text do not end it.
                const qsizetype open = code.indexOf(u'(', i);
                const QString delimiter = u')' + code.mid(i, open - i) + u'"';
                const qsizetype close = code.indexOf(delimiter, open);
                text = code.mid(open + 1, close - open - 1);
                // The cursor jumps over the whole raw text, so its newlines are added here to keep
                // later line numbers right.
                line += static_cast<int>(text.count(u'\n'));
                i = close + delimiter.size();
            } else {
                while (i < code.size() && code.at(i) != u'"') {
                    // Takes the escape as two characters, so an escaped quote stays in the text
                    // instead of closing it. The escapes n and t become a newline and a tab, while
                    // a quote or backslash stands for itself. The text can then equal a table key.
                    if (code.at(i) == u'\\') {
                        const QChar e = at(i + 1);
                        text += e == u'n' ? QChar(u'\n') : e == u't' ? QChar(u'\t') : e;
                        i += 2;
                    } else {
                        text += code.at(i++);
                    }
                }
                ++i;
            }
            // Points just past the closing quote, which is where the next literal's whitespace
            // test starts.
            lastEnd = i;
            if (joinable && !literals.empty()) {
                // The joined literal keeps the line, the narrow flag and the preceding code of its
                // first part, so a lookup call is still recognised and reported where it starts.
                literals.back().text += text;
            } else {
                // Cuts a valid prefix off the preceding code: tr(u"x") is stored with code ending
                // in tr(, the ending the lookup patterns need.
                literals.push_back({file, startLine, text, isPrefix && prefix.isEmpty(),
                                    isPrefix ? lineCode.left(p) : lineCode});
            }
            // Leaves a mark where the literal stood. A second argument then has quotes and a comma
            // after the parenthesis, so it is not taken for the looked-up source.
            lineCode += u"\"\"";
            continue;
        }
        lineCode += c;
        ++i;
    }
    return literals;
}

// Reads the .cpp and .h files below the folder, subfolders included, and returns their literals
// file by file in path order. Joining stops at the end of a file, because each one is scanned on
// its own.
std::vector<Literal> literalsUnder(const QString& folder) {
    std::vector<Literal> literals;
    QDirIterator it(folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    std::map<QString, QString> files;  // sorted, so reports come in a stable order
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be opened adds no literals and raises no error.
        if (!file.open(QIODevice::ReadOnly)) continue;
        // Qt builds relative paths with forward slashes on all platforms, so reports and expected
        // texts read the same everywhere.
        files[QDir(folder).relativeFilePath(path)] = QString::fromUtf8(file.readAll());
    }
    for (const auto& [path, code] : files) {
        std::vector<Literal> found = literalsOf(path, code);
        literals.insert(literals.end(), found.begin(), found.end());
    }
    return literals;
}

// One character within the ranges is enough, so a mostly Latin text with a single Chinese
// character still counts. Curly quotes (0x201C, 0x201D) and the middle dot (0x00B7) lie outside
// the ranges and do not count by themselves.
bool isCjk(QStringView text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x9FFF) ||
            (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xFF00 && u <= 0xFFEF)) {
            return true;
        }
    }
    return false;
}

// A null row is incomplete, so callers can pass a lookup's result straight in. Simplified is not
// asked for: the looked-up source is itself the key, and the scanner test treats a row with an
// empty zh_CN cell as complete.
bool complete(const TextRow* row) {
    if (row == nullptr) return false;
    for (TextLanguage language : {TextLanguage::english, TextLanguage::japanese,
                                  TextLanguage::korean, TextLanguage::traditionalChinese}) {
        if (row->in(language) == nullptr) return false;
    }
    return true;
}

// Builds the file:line: "text" form that opens each report. The scanner test compares whole
// reports, so a change here must be made there too.
QString where(const Literal& literal) {
    return literal.file + u':' + QString::number(literal.line) + QStringLiteral(": \"") +
           literal.text + u'"';
}

/// Looked-up sources without a complete row, and bare `tr("`.
QStringList lookupProblems(const std::vector<Literal>& literals, const TextTables& tables) {
    // Matches when the code before the literal ends in the opening parenthesis of one of these
    // calls, so just a first argument is checked. The .text form matches a method of that name on
    // any object.
    static const QRegularExpression kLookup(
        QStringLiteral(R"((?:\bl10n::tr|\btrNoop|\.text)\(\s*$)"));
    // The lookbehind rejects names that merely end in tr, but a colon is no word character, so
    // l10n::tr( matches too. The narrow flag separates the cases: a u"" literal goes on to the row
    // check, a plain one is reported.
    static const QRegularExpression kBareTr(QStringLiteral(R"((?<![\w])tr\(\s*$)"));
    QStringList problems;
    for (const Literal& literal : literals) {
        if (literal.narrow && kBareTr.match(literal.before).hasMatch()) {
            problems << where(literal) + QStringLiteral(" is passed to a bare tr(\"");
            // Moves on at once, so a bare call is reported once and not also as a missing row.
            continue;
        }
        if (!kLookup.match(literal.before).hasMatch()) continue;
        const QStringView text(literal.text);
        // A row of the language table must be complete. In the manual, legal and release-note
        // tables it is enough that the row exists, because their contents have their own tests.
        if (complete(tables.languageRow(text)) || tables.manualRow(text) || tables.legalRow(text) ||
            tables.releaseNoteRow(text)) {
            continue;
        }
        problems << where(literal) + QStringLiteral(" has no row in all four languages");
    }
    return problems;
}

/// Literals that need no row, each with its reason.
const std::map<QString, const char*>& shortList() {
    // Keys are compared with the whole literal after joining and unescaping, so spaces and
    // punctuation count: the Korean word for random is listed with its trailing space. The reasons
    // are for the reader; the scan looks at the keys alone. An entry here silences that text in
    // all the scanned folders.
    static const std::map<QString, const char*> list = {
        // Words the status line ranks the state's own warnings by; never shown on their own.
        {QStringLiteral("暂时无法另存"), "a word the warnings are ranked by"},
        {QStringLiteral("原始记录"), "a word the warnings are ranked by"},
        {QStringLiteral("原文件"), "a word the warnings are ranked by"},
        {QStringLiteral("原内容"), "a word the warnings are ranked by"},
        {QStringLiteral("损坏"), "a word the warnings are ranked by"},
        {QStringLiteral("原样保留"), "a word the warnings are ranked by"},
        // Forms already written per language beside the code that names them.
        {QStringLiteral("练习节拍器"), "metronome names carry their own language forms"},
        {QStringLiteral("練習節拍器"), "metronome names carry their own language forms"},
        {QStringLiteral("練習用メトロノーム"), "metronome names carry their own language forms"},
        {QStringLiteral("연습 메트로놈"), "metronome names carry their own language forms"},
        {QStringLiteral("关闭"), "metronome names carry their own language forms"},
        {QStringLiteral("關閉"), "metronome names carry their own language forms"},
        {QStringLiteral("オフ"), "metronome names carry their own language forms"},
        {QStringLiteral("끄기"), "metronome names carry their own language forms"},
        {QStringLiteral("小"), "metronome names carry their own language forms"},
        {QStringLiteral("작게"), "metronome names carry their own language forms"},
        {QStringLiteral("中"), "metronome names carry their own language forms"},
        {QStringLiteral("보통"), "metronome names carry their own language forms"},
        {QStringLiteral("大"), "metronome names carry their own language forms"},
        {QStringLiteral("크게"), "metronome names carry their own language forms"},
        {QStringLiteral("随机"), "random set names are written per language"},
        {QStringLiteral("隨機"), "random set names are written per language"},
        {QStringLiteral("ランダム"), "random set names are written per language"},
        {QStringLiteral("랜덤 "), "random set names are written per language"},
        // Stored names: written into the user's data once, in the language of that moment.
        {QStringLiteral("未命名组曲"), "stored default set name"},
        {QStringLiteral("未命名組曲"), "stored default set name"},
        {QStringLiteral("名称未設定のセット"), "stored default set name"},
        {QStringLiteral("이름 없는 세트"), "stored default set name"},
        {QStringLiteral("未命名播单"), "stored default setlist name"},
        {QStringLiteral("未命名"), "stored name of an import without one"},
        {QStringLiteral("周五练习"), "stored name of the first practice set"},
        {QStringLiteral("随机的"), "recognises stored random set names"},
        {QStringLiteral("隨機的"), "recognises stored random set names"},
        {QStringLiteral("^(随机的|隨機的|Random |ランダム|랜덤 )([a-z][a-z -]*)-([1-9][0-9]*)$"),
         "recognises stored random set names"},
        // Fragments joined with values: the whole message is a template row.
        {QStringLiteral("找不到曲谱:"), "fragment of the score-not-found template"},
        {QStringLiteral("；引用已保留。"), "fragment of the score-not-found template"},
        {QStringLiteral("找不到“"), "fragment of the missing-score template"},
        {QStringLiteral("”的谱面"), "fragment of the missing-score template"},
        {QStringLiteral(" 格式无效。"), "fragment of the invalid-format template"},
        {QStringLiteral("缺失曲谱 · "), "joined with the missing tune's title"},
        {QStringLiteral("；原内容已保存到 %1"), "fragment of the kept-aside defaults template"},
        {QStringLiteral("跳过一"), "marks a one-record skip warning, counted by the templates"},
        {QStringLiteral("跳过 %1 "), "fragment of the counted skip templates"},
        {QStringLiteral("第 %1 行第 %2 列的时值“%3”以 0 作除数，无法播放。"),
         "the zero-divisor template's form, filled with where the note stands"},
        {QStringLiteral("第 %1 行第 %2 列的单位音长“%3”无法读取，应写成类似 L:1/8 的分数。"),
         "the notation check's template form, filled with where the text stands"},
        {QStringLiteral("第 %1 行第 %2 列的和弦“%3”缺少结尾的“]”。"),
         "the notation check's template form, filled with where the text stands"},
        {QStringLiteral("第 %1 行第 %2 列的连音“%3”以 0 计数，无法播放。"),
         "the notation check's template form, filled with where the text stands"},
        {QStringLiteral("第 %1 行第 %2 列的时值“%3”超出了可以播放的长度。"),
         "the notation check's template form, filled with where the text stands"},
        {QStringLiteral("第 %1 行第 %2 列的字段“%3”缺少结尾的“]”。"),
         "the notation check's template form, filled with where the text stands"},
        {QStringLiteral("第 %1 行第 %2 列的连音“%3”超出范围：连音的第一个数应为 2 到 9，其余的数不超过 64。"),
         "the notation check's template form, filled with where the text stands"},
        {QStringLiteral("第 %1 行第 %2 列的连音“%3”之后没有音符。"),
         "the notation check's template form, filled with where the text stands"},
        {QStringLiteral("第 %1 行第 %2 列的时值“%3”为 0，无法播放。"),
         "the notation check's template form, filled with where the text stands"},
        {QStringLiteral("第 %1 行第 %2 列的时值“%3”短于可以播放的最短时值 1/128。"),
         "the notation check's template form, filled with where the text stands"},
        {QStringLiteral("第 %1 行第 %2 列的音符“%3”超出了 MIDI 音高范围（0 到 127）。"),
         "the notation check's template form, filled with where the text stands"},
        {QStringLiteral("第 %1 行第 %2 列的音符“%3”的变音记号无法读取。"),
         "the notation check's template form, filled with where the text stands"},
        {QStringLiteral("第 %1 行第 %2 列的拍号“%3”无法读取，应写成类似 4/4 或 6/8 的拍号。"),
         "the notation check's template form, filled with where the text stands"},
        {QStringLiteral("第 %1 行第 %2 列的拍号“%3”的小节超出了可以播放的长度（最多 64/4）。"),
         "the notation check's template form, filled with where the text stands"},
        {QStringLiteral("第 %1 行第 %2 列的调号“%3”无法读取，应以 A–G 开头，或只写谱号（如 clef=bass）。"),
         "the notation check's template form, filled with where the text stands"},
        {QStringLiteral("第 %1 行第 %2 列的声部“%3”是导入播放的第一个声部，但只有休止符，没有可播放的音符。"),
         "the input check's template form, filled with where the voice is named"},
        {QStringLiteral("这首曲子有 %1 个声部：只播放第一个声部“V:%2”，其余声部不会播放。"),
         "the input check's notice template form, filled with the count and the voice"},
        {QStringLiteral("有 %1 首导入曲谱无法读取，原始记录已保存到 %2。"),
         "unread-records template's form, filled with the count and the kept file"},
        {QStringLiteral("有 %1 条共享曲目引用无法读取，原始记录已保存到 %2。"),
         "unread-records template's form, filled with the count and the kept file"},
        {QStringLiteral("有 %1 个组曲无法读取，原始记录已保存到 %2。"),
         "unread-records template's form, filled with the count and the kept file"},
        {QStringLiteral("有 %1 个播单无法读取，原始记录已保存到 %2。"),
         "unread-records template's form, filled with the count and the kept file"},
        {QStringLiteral("有 %1 个共享方案无法读取，原始记录已保存到 %2。"),
         "unread-records template's form, filled with the count and the kept file"},
        {QStringLiteral("播放队列中有 %1 项无法读取，原始记录已保存到 %2。"),
         "unread-records template's form, filled with the count and the kept file"},
        {QStringLiteral("有 %1 条曲目评分无法读取，原始记录已保存到 %2。"),
         "unread-records template's form, filled with the count and the kept file"},
        {QStringLiteral("有 %1 条收藏记录无法读取，原始记录已保存到 %2。"),
         "unread-records template's form, filled with the count and the kept file"},
        {QStringLiteral("有 %1 条已保存的记录无法读取，原始记录已保存到 %2。"),
         "unread-records template's form, filled with the count and the kept file"},
        {QStringLiteral("有 %1 条学习等级无法读取，原始记录已保存到 %2。"),
         "unread-records template's form, filled with the count and the kept file"},
        {QStringLiteral("练习队列中有 %1 项无法读取，原始记录已保存到 %2。"),
         "unread-records template's form, filled with the count and the kept file"},
        {QStringLiteral("有 %1 份组曲编辑草稿无法读取，原始记录已保存到 %2。"),
         "unread-records template's form, filled with the count and the kept file"},
        {QStringLiteral("有 %1 份播单编辑草稿无法读取，原始记录已保存到 %2。"),
         "unread-records template's form, filled with the count and the kept file"},
        {QStringLiteral("有 %1 项默认 BPM 无法读取，原始记录已保存到 %2。"),
         "unread-records template's form, filled with the count and the kept file"},
        {QStringLiteral("有 %1 项均衡器设置无法读取，原始记录已保存到 %2。"),
         "unread-records template's form, filled with the count and the kept file"},
        {QStringLiteral("有 %1 条已保存的记录无法读取，原始记录暂时无法另存；另存成功之前不会覆盖它们，相关的保存会失败。"),
         "unread-records template's form, filled with the count and the kept file"},
    };
    return list;
}

/// Chinese, Japanese and Korean literals that no table answers and the short list lacks.
QStringList unansweredLiterals(const std::vector<Literal>& literals, const TextTables& tables) {
    // Tries the exact lookups first, then the short list, and last the templates and prefixes,
    // which need a loop. A literal is reported when none of them claims it.
    QStringList problems;
    for (const Literal& literal : literals) {
        // Literals without such characters, for example identifiers and file names, need no row.
        if (!isCjk(literal.text)) continue;
        const QStringView text(literal.text);
        // Unlike a bare existence check, this lets a half-translated row fall through to the later
        // tests, and it is reported if none of those match.
        if (complete(tables.languageRow(text)) || complete(tables.runtimeRow(text))) continue;
        // The built-in release notes are keys of the manual and release-note tables.
        if (tables.manualRow(text) != nullptr || tables.releaseNoteRow(text) != nullptr) continue;
        if (shortList().count(literal.text) != 0) continue;
        bool matched = false;
        // A template answers a finished message, so the literal is run through its pattern as a
        // message would be. Once matched is true, the short-circuit skips the remaining patterns.
        for (const RuntimeTemplate& form : tables.runtimeTemplates()) {
            matched = matched || form.pattern().match(literal.text).hasMatch();
        }
        // A literal that begins with a known phrase counts as answered, whatever follows the
        // phrase.
        for (const RuntimePrefix& prefix : tables.runtimePrefixes()) {
            matched = matched || literal.text.startsWith(prefix.phrase);
        }
        if (!matched) problems << where(literal) + QStringLiteral(" is answered by no table");
    }
    return problems;
}

/// The model and services folders, relative to src/.
const QStringList& lowerLayerFolders() {
    // The lambda builds the list once, at the first call, from fixed core folders and the feature
    // folders found on disk.
    static const QStringList folders = [] {
        // Written out by hand: a new folder under core is scanned once it is named here.
        QStringList list = {"core/foundation",    "core/audio",       "core/harmony",
                            "core/arrangement",   "core/performance", "core/melody",
                            "core/accompaniment", "core/concurrency", "core/playback",
                            "core/platform",      "core/state",       "core/data",
                            "core/config"};
        // Reads the feature names from the checkout, so a new feature is covered without a change
        // here. The path relies on the macro being a string literal that joins with the text after
        // it.
        QDirIterator features(QStringLiteral(REELVANE_CHECKOUT_DIR "/src/features"),
                              QDir::Dirs | QDir::NoDotAndDotDot);
        while (features.hasNext()) {
            const QString feature = QFileInfo(features.next()).fileName();
            for (const char* layer : {"domain", "data", "services"}) {
                // A feature named x gives features/x/domain, features/x/data and
                // features/x/services. The folders need not exist, since the test skips those that
                // do not.
                list << QStringLiteral("features/%1/%2").arg(feature, QLatin1String(layer));
            }
        }
        return list;
    }();
    return folders;
}

std::shared_ptr<const TextTables> checkoutTables() {
    // Loaded on first use and then shared by the tests that scan the real sources.
    static const std::shared_ptr<const TextTables> tables = [] {
        platform::FileAssetBundle bundle(QStringLiteral(REELVANE_CHECKOUT_DIR));
        return TextTables::load(bundle);
    }();
    return tables;
}

TEST(TextCoverage, EveryLookedUpSourceHasARowAndNoBareTr) {
    // Scans the whole of src, not just the lower layers, because lookups can stand in any layer.
    const QStringList problems = lookupProblems(
        literalsUnder(QStringLiteral(REELVANE_CHECKOUT_DIR "/src")), *checkoutTables());
    // Joins all problems into the failure text, so one run lists everything there is to fix.
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

TEST(TextCoverage, EveryLowerLayerLiteralIsAnswered) {
    QStringList problems;
    // Summed over all folders, so a single folder without such literals is no failure.
    int cjkLiterals = 0;
    for (const QString& folder : lowerLayerFolders()) {
        const QString path = QStringLiteral(REELVANE_CHECKOUT_DIR "/src/") + folder;
        // Passes over layers that a feature does not have.
        if (!QFileInfo(path).isDir()) continue;
        std::vector<Literal> literals = literalsUnder(path);
        for (Literal& literal : literals) {
            // Literal paths are relative to the folder just scanned. The folder is added before
            // the check below, because the reports are built from this field.
            literal.file = folder + u'/' + literal.file;
            cjkLiterals += isCjk(literal.text) ? 1 : 0;
        }
        problems << unansweredLiterals(literals, *checkoutTables());
    }
    // A scan that found nothing would pass for the wrong reason.
    EXPECT_GT(cjkLiterals, 100);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

// Tests the scanner itself on a small source folder with known faults, so that the two tests above
// cannot pass merely because it overlooks things.
TEST(TextCoverage, TheScannerNamesFileAndTextOfEachFault) {
    // A tab-separated table with a header line. The first row has all four needed languages and an
    // empty zh_CN cell, and the second has an empty Japanese cell, which must count as missing.
    const auto tables = TextTables::parse(
        {{QString::fromLatin1(TextTables::kTextsKey),
          QStringLiteral("source\ten\tja\tko\tzh_TW\tzh_CN\n有行\tRow\t行\t행\t有行\t\n"
                         "缺日文\tMissing\t\t행\t缺日文\t\n")}});
    const std::vector<Literal> literals =
        literalsUnder(QStringLiteral(REELVANE_TEST_DATA_DIR "/l10n/scan"));
    // Compares whole reports in source order. An incomplete row and an absent one give the same
    // message, and the bare call is reported although its text is plain English.
    EXPECT_EQ(lookupProblems(literals, *tables),
              QStringList({
                  QStringLiteral("page.cpp:8: \"缺日文\" has no row in all four languages"),
                  QStringLiteral("page.cpp:9: \"没有这一行\" has no row in all four languages"),
                  QStringLiteral("page.cpp:11: \"Bare\" is passed to a bare tr(\""),
              }));
    // The incomplete and the absent row turn up again, because this check does not care how a
    // literal is used. The bare English literal drops out, as it has no Chinese, Japanese or
    // Korean character, and a sentence outside any lookup call appears instead.
    EXPECT_EQ(unansweredLiterals(literals, *tables),
              QStringList({
                  QStringLiteral("page.cpp:8: \"缺日文\" is answered by no table"),
                  QStringLiteral("page.cpp:9: \"没有这一行\" is answered by no table"),
                  QStringLiteral("page.cpp:13: \"拼接在一起的句子\" is answered by no table"),
              }));
}

}  // namespace
}  // namespace reelvane::l10n::text_coverage_tests
