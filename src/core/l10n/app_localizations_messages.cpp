// The messages built with counts and names, and the fixed texts offered with them: each writes
// its whole sentence in one of five forms chosen by the text language.
#include <QStringBuilder>

#include "core/l10n/app_localizations.h"
#include "core/state/app_language.h"
#include "core/state/collections/random_sets.h"
#include "features/library/domain/tune.h"

namespace reelvane::l10n {
namespace {

using Language = TextLanguage;

// QString::number ignores the default locale, so 12000 stays "12000", where a QLocale conversion
// could insert group separators.
QString num(int n) { return QString::number(n); }

/// English singular for exactly 1, plural otherwise (0 and negatives included).
QString english(int n, QStringView singular, QStringView plural) {
    // The number is part of the result: with "set" and "sets", 1 gives "1 set" and 0 gives "0
    // sets". Callers add only the words around it.
    return num(n) % u' ' % (n == 1 ? singular : plural);
}

/// The name in the quotes of the language: corner brackets in Japanese and Traditional
/// Chinese, curved double quotes otherwise.
QString quoted(Language language, QStringView name) {
    // The name is joined in as it is, here and in the messages below, and never goes through
    // `arg`, so a name containing "%1" appears unchanged. For the name A this branch gives 「A」 and
    // the other one “A”.
    if (language == Language::japanese || language == Language::traditionalChinese) {
        return u"「" % name % u"」";
    }
    return u"“" % name % u"”";
}

/// One of five fixed texts.
QString pick(Language language, QStringView en, QStringView ja, QStringView ko, QStringView tw,
             QStringView cn) {
    // The five texts share one type, so two arguments in the wrong order still compile; callers
    // must keep to English, Japanese, Korean, Traditional Chinese, Simplified Chinese.
    switch (language) {
        case Language::english:
            return en.toString();
        case Language::japanese:
            return ja.toString();
        case Language::korean:
            return ko.toString();
        case Language::traditionalChinese:
            return tw.toString();
        // Simplified Chinese is listed and leaves the switch instead of being a `default`, so a
        // compiler that checks enum switches can report a language added later. The return after
        // the switch serves this case and gives every path a value.
        case Language::simplifiedChinese:
            break;
    }
    return cn.toString();
}

// Maps the text language to the enum that the `state` functions take. The cases pair the values by
// name, so the two enums need not share an order or numeric values, as a cast would require.
state::AppLanguage appLanguageOf(Language language) {
    switch (language) {
        case Language::english:
            return state::AppLanguage::english;
        case Language::japanese:
            return state::AppLanguage::japanese;
        case Language::korean:
            return state::AppLanguage::korean;
        case Language::traditionalChinese:
            return state::AppLanguage::traditionalChinese;
        case Language::simplifiedChinese:
            break;
    }
    return state::AppLanguage::simplifiedChinese;
}

}  // namespace

// --- Counts and positions ---------------------------------------------------------------------

QString AppLocalizations::tuneCount(int n) const {
    switch (language_) {
        case Language::english:
            return english(n, u"tune", u"tunes");
        case Language::japanese:
            return num(n) % u" 曲";
        case Language::korean:
            return num(n) % u"곡";
        // Both Chinese forms share this branch because 首曲子 is written the same in each. A language
        // added to the enum would land here too, without a missing-case warning, so check the
        // methods with a `default` when adding one.
        default:
            return num(n) % u" 首曲子";
    }
}

QString AppLocalizations::setCount(int n) const {
    switch (language_) {
        case Language::english:
            return english(n, u"set", u"sets");
        case Language::japanese:
            return num(n) % u" セット";
        case Language::korean:
            return num(n) % u"세트";
        case Language::traditionalChinese:
            return num(n) % u" 個組曲";
        // The two Chinese forms need separate cases here, since 個組曲 and 个组曲 differ in script.
        case Language::simplifiedChinese:
            break;
    }
    return num(n) % u" 个组曲";
}

QString AppLocalizations::versionCount(int n) const {
    switch (language_) {
        case Language::english:
            return english(n, u"version", u"versions");
        case Language::japanese:
            return num(n) % u" ヴァージョン";
        case Language::korean:
            return num(n) % u"개 버전";
        case Language::traditionalChinese:
            return num(n) % u" 個版本";
        case Language::simplifiedChinese:
            break;
    }
    return num(n) % u" 个版本";
}

QString AppLocalizations::totalCount(int n) const {
    switch (language_) {
        case Language::english:
            return u"Total: " % num(n);
        case Language::japanese:
            return u"合計: " % num(n);
        // The Korean form ends in 곡, the counter for tunes, while the other four give a bare
        // total: 12 reads "총 12곡" but "Total: 12". A total of something else would need a
        // different Korean wording.
        case Language::korean:
            return u"총 " % num(n) % u"곡";
        case Language::traditionalChinese:
            return u"總數: " % num(n);
        case Language::simplifiedChinese:
            break;
    }
    return u"总数: " % num(n);
}

QString AppLocalizations::noticeCount(int n) const {
    switch (language_) {
        case Language::english:
            return english(n, u"notice", u"notices");
        // Japanese and Korean put the noun before the number and a counter after it, so 3 gives
        // "通知 3 件" and "알림 3개". This is why each language writes its whole phrase instead of
        // filling one shared pattern.
        case Language::japanese:
            return u"通知 " % num(n) % u" 件";
        case Language::korean:
            return u"알림 " % num(n) % u"개";
        case Language::traditionalChinese:
            return num(n) % u" 則提示";
        case Language::simplifiedChinese:
            break;
    }
    return num(n) % u" 条提示";
}

// Also supplies the first part of the line built by `setEntryDetails`, so a change of wording here
// shows there as well.
QString AppLocalizations::repeats(int n) const {
    switch (language_) {
        case Language::english:
            return english(n, u"repeat", u"repeats");
        case Language::japanese:
            return num(n) % u" 回";
        case Language::korean:
            return num(n) % u"회";
        default:
            return num(n) % u" 遍";
    }
}

QString AppLocalizations::performanceRepeats(int n) const {
    switch (language_) {
        case Language::english:
            // `english` brings the number with it: 1 gives "Play 1 time" and 3 gives "Play 3
            // times".
            return u"Play " % english(n, u"time", u"times");
        case Language::japanese:
            return num(n) % u" 回演奏";
        case Language::korean:
            return num(n) % u"회 연주";
        // Unlike in `repeats`, the Chinese number has no spaces around it: 3 gives "演奏3遍" here and
        // "3 遍" there.
        default:
            return u"演奏" % num(n) % u"遍";
    }
}

QString AppLocalizations::repeatProgress(int repeat, int count) const {
    // Both numbers are printed as passed, with no range check or offset, so the caller must
    // already count from 1. Repeat 2 of 3 gives "Repeat 2/3" in English and "第 2/3 遍" in Chinese.
    const QString progress = num(repeat) % u'/' % num(count);
    switch (language_) {
        case Language::english:
            return u"Repeat " % progress;
        case Language::japanese:
            return progress % u" 回目";
        case Language::korean:
            return progress % u"회";
        default:
            return u"第 " % progress % u" 遍";
    }
}

QString AppLocalizations::performanceRepeatProgress(int repeat, int count) const {
    // Declared as QString so that the joined parts become a finished string here, before the
    // switch puts the language's words around it. For 2 of 3 the English form is "Playing 2/3".
    const QString progress = num(repeat) % u'/' % num(count);
    switch (language_) {
        case Language::english:
            return u"Playing " % progress;
        case Language::japanese:
            return u"演奏 " % progress % u" 回目";
        case Language::korean:
            return u"연주 " % progress % u"회";
        default:
            return u"演奏" % progress % u"遍";
    }
}

QString AppLocalizations::tuneProgress(int tune, int count) const {
    // The same fraction as in the repeat texts, but for the place in a set: 4 of 6 gives "Tune
    // 4/6" in English and "4/6 曲目" in Japanese.
    const QString progress = num(tune) % u'/' % num(count);
    switch (language_) {
        case Language::english:
            return u"Tune " % progress;
        case Language::japanese:
            return progress % u" 曲目";
        case Language::korean:
            return progress % u"번째 곡";
        default:
            return u"第 " % progress % u" 首";
    }
}

QString AppLocalizations::playerQueueProgress(int item, int items, int tune, int tunes) const {
    // The two fractions are independent, and nothing checks one against the other. Item 2 of 5 and
    // tune 7 of 18 give "2/5 items · 7/18 tunes"; the English nouns stay plural even when a total
    // is 1.
    const QString itemPart = num(item) % u'/' % num(items);
    const QString tunePart = num(tune) % u'/' % num(tunes);
    switch (language_) {
        case Language::english:
            return itemPart % u" items · " % tunePart % u" tunes";
        case Language::japanese:
            return itemPart % u"項目 · " % tunePart % u"曲";
        case Language::korean:
            return itemPart % u"개 항목 · " % tunePart % u"곡";
        case Language::traditionalChinese:
            return itemPart % u"項 · " % tunePart % u"首曲子";
        case Language::simplifiedChinese:
            break;
    }
    return itemPart % u"项 · " % tunePart % u"首曲子";
}

QString AppLocalizations::addedTuneVersions(int n) const {
    switch (language_) {
        case Language::english:
            // The number stands apart from the noun that inflects, so the choice is made here
            // without `english`: 1 gives "Added 1 tune version" and 3 gives "Added 3 tune
            // versions".
            return u"Added " % num(n) % u" tune " % (n == 1 ? u"version" : u"versions");
        case Language::japanese:
            return num(n) % u" 件のヴァージョンを追加しました";
        case Language::korean:
            return u"곡 버전 " % num(n) % u"개를 추가했습니다";
        case Language::traditionalChinese:
            return u"已加入 " % num(n) % u" 份曲譜";
        case Language::simplifiedChinese:
            break;
    }
    return u"已加入 " % num(n) % u" 份曲谱";
}

QString AppLocalizations::confirmImportSetCount(int n) const {
    switch (language_) {
        case Language::english:
            // The adjective travels inside the singular and plural forms so that the number comes
            // before it: 1 gives "Add the 1 selected set?" and 3 gives "Add the 3 selected sets?".
            return u"Add the " % english(n, u"selected set", u"selected sets") % u'?';
        case Language::japanese:
            return u"選択した " % num(n) % u" セットを追加しますか？";
        case Language::korean:
            return u"선택한 세트 " % num(n) % u"개를 추가할까요?";
        case Language::traditionalChinese:
            return u"確定加入所選的 " % num(n) % u" 個組曲？";
        case Language::simplifiedChinese:
            break;
    }
    return u"确认加入选中的 " % num(n) % u" 个组曲？";
}

// --- Names and details ------------------------------------------------------------------------

QString AppLocalizations::singleTuneHeading(QStringView name) const {
    // The name stands without quotes after the label. English and Korean put a space after the
    // colon, and the other three forms do not.
    switch (language_) {
        case Language::english:
            return u"Tune: " % name;
        case Language::japanese:
            return u"曲:" % name;
        case Language::korean:
            return u"곡: " % name;
        case Language::traditionalChinese:
            return u"單曲:" % name;
        case Language::simplifiedChinese:
            break;
    }
    return u"单曲:" % name;
}

QString AppLocalizations::tuneTitle(const library::Tune& tune) const {
    // Titles of present tunes leave here untouched, so a real title that happens to begin with the
    // placeholder's prefix is never reworded.
    if (!tune.isMissing()) return tune.title();
    // The placeholder keeps the missing file's name behind a fixed Simplified-Chinese prefix.
    static const QString prefix = QStringLiteral("缺失曲谱 · ");
    static const QString untitledCatalogTune = QStringLiteral("需要更新曲库的曲目");
    // This placeholder is one fixed sentence with no file name in it, so the whole title can serve
    // as the key for `text`. It does not begin with the prefix and would otherwise be returned
    // untranslated by the next line.
    if (tune.title() == untitledCatalogTune) return text(untitledCatalogTune);
    // A missing tune whose title has neither known form keeps that title, since there is no prefix
    // to cut off.
    if (!tune.title().startsWith(prefix)) return tune.title();
    // Cuts off exactly the prefix, including its trailing space, so "缺失曲谱 · a.abc" leaves "a.abc"
    // and becomes "Missing score · a.abc" in English. The prefix must match the text with which
    // the placeholder title was made, character for character.
    const QStringView file = QStringView(tune.title()).mid(prefix.size());
    switch (language_) {
        case Language::english:
            return u"Missing score · " % file;
        case Language::japanese:
            return u"見つからない楽譜 · " % file;
        case Language::korean:
            return u"찾을 수 없는 악보 · " % file;
        case Language::traditionalChinese:
            return u"缺失曲譜 · " % file;
        case Language::simplifiedChinese:
            break;
    }
    // The stored title already carries the Simplified-Chinese wording, so it is returned whole.
    return tune.title();
}

QString AppLocalizations::itemKind(bool isSet) const {
    switch (language_) {
        case Language::english:
            return isSet ? QStringLiteral("Set") : QStringLiteral("Tune");
        case Language::japanese:
            return isSet ? QStringLiteral("セット") : QStringLiteral("曲");
        case Language::korean:
            return isSet ? QStringLiteral("세트") : QStringLiteral("곡");
        case Language::traditionalChinese:
            return isSet ? QStringLiteral("組曲") : QStringLiteral("單曲");
        case Language::simplifiedChinese:
            break;
    }
    return isSet ? QStringLiteral("组曲") : QStringLiteral("单曲");
}

QString AppLocalizations::randomSetBaseName(QStringView base) const {
    // The `state::` qualifier is needed: inside this class the bare name would find this member
    // instead of the free function that does the work.
    return state::randomSetBaseName(appLanguageOf(language_), base);
}

QString AppLocalizations::scoreUnavailable(const QString& detail) const {
    // The detail is translated by itself before the sentence is put around it. Joined first, the
    // lookup would receive the heading and the detail as one message.
    const QString message = runtimeMessage(detail);
    switch (language_) {
        case Language::english:
            return u"Score unavailable: " % message;
        case Language::japanese:
            return u"楽譜を表示できません:" % message;
        case Language::korean:
            return u"악보를 표시할 수 없습니다: " % message;
        case Language::traditionalChinese:
            return u"樂譜暫時無法顯示:" % message;
        case Language::simplifiedChinese:
            break;
    }
    return u"谱面暂时无法显示:" % message;
}

QString AppLocalizations::scoreUnavailable(const std::exception& error) const {
    // Hands on the raw `what()` text, because the string overload translates it. Calling
    // `runtimeMessage` here as well would translate the detail twice.
    return scoreUnavailable(QString::fromUtf8(error.what()));
}

QString AppLocalizations::libraryLoadFailed(const QString& detail) const {
    // The same order as in `scoreUnavailable`: translate the bare detail first, then add the
    // heading in the same language.
    const QString message = runtimeMessage(detail);
    switch (language_) {
        case Language::english:
            return u"Unable to load library: " % message;
        case Language::japanese:
            return u"ライブラリを読み込めません:" % message;
        case Language::korean:
            return u"라이브러리를 불러올 수 없습니다: " % message;
        case Language::traditionalChinese:
            return u"曲庫讀取失敗:" % message;
        case Language::simplifiedChinese:
            break;
    }
    return u"曲库读取失败:" % message;
}

QString AppLocalizations::libraryLoadFailed(const std::exception& error) const {
    // Delegates with the untranslated text, so the translation and the choice of heading stay in
    // the string overload.
    return libraryLoadFailed(QString::fromUtf8(error.what()));
}

// --- Confirmations ----------------------------------------------------------------------------

QString AppLocalizations::confirmAddTunesToSet(QStringView name) const {
    // Quoted once before the switch, so each sentence can place the name where its grammar wants
    // it.
    const QString q = quoted(language_, name);
    switch (language_) {
        case Language::english:
            return u"Add the selected tune(s) to " % q % u'?';
        case Language::japanese:
            return u"選択した曲を" % q % u"に追加しますか？";
        case Language::korean:
            return u"선택한 곡을 " % q % u" 세트에 추가할까요?";
        // One branch serves both Chinese forms because 加入 and the question mark are the same in
        // each. Only the quotes from `quoted` differ: “A” in Simplified and 「A」 in Traditional.
        default:
            return u"加入" % q % u"？";
    }
}

// Here `name` is the set being added, while in `confirmAddSetToPlaylist` it is the play list that
// receives one. Both take a plain string view, so swapping the two calls compiles, and the Chinese
// texts would not show it because they are identical.
QString AppLocalizations::confirmAddSetToThisPlaylist(QStringView name) const {
    const QString q = quoted(language_, name);
    switch (language_) {
        case Language::english:
            return u"Add " % q % u" to this play list?";
        case Language::japanese:
            return q % u"をこのプレイリストに追加しますか？";
        case Language::korean:
            return q % u" 세트를 이 재생 목록에 추가할까요?";
        default:
            return u"加入" % q % u"？";
    }
}

QString AppLocalizations::confirmAddSetToPlaylist(QStringView name) const {
    const QString q = quoted(language_, name);
    switch (language_) {
        case Language::english:
            return u"Add this set to " % q % u'?';
        case Language::japanese:
            return u"このセットを" % q % u"に追加しますか？";
        case Language::korean:
            return u"이 세트를 " % q % u" 재생 목록에 추가할까요?";
        default:
            return u"加入" % q % u"？";
    }
}

// The text promises that the sets survive the deletion. This method only words the question, so
// the code that deletes the play list has to keep that promise in all five languages.
QString AppLocalizations::confirmDeletePlaylist(QStringView name) const {
    const QString q = quoted(language_, name);
    switch (language_) {
        case Language::english:
            return u"Delete " % q % u"? Its sets will be kept.";
        case Language::japanese:
            return q % u"を削除しますか？中のセットは保持されます。";
        case Language::korean:
            return q % u" 재생 목록을 삭제할까요? 포함된 세트는 유지됩니다.";
        case Language::traditionalChinese:
            return u"確定刪除" % q % u"？播放清單中的組曲會保留。";
        case Language::simplifiedChinese:
            break;
    }
    return u"确定删除" % q % u"？播单中的组曲会保留。";
}

// A statement of the consequence, not a question like its neighbours. It names the switch to the
// default profile, so it must change together with what the deletion does.
QString AppLocalizations::confirmDeleteProfile(QStringView name) const {
    const QString q = quoted(language_, name);
    switch (language_) {
        case Language::english:
            return u"Deleting " % q % u" switches to the global Default profile.";
        case Language::japanese:
            return q % u"を削除すると、全体の楽器設定がデフォルトに切り替わります。";
        case Language::korean:
            return q % u" 프로필을 삭제하면 전체 악기 설정이 기본값으로 전환됩니다.";
        case Language::traditionalChinese:
            return u"刪除" % q % u"後將切換為全域預設方案。";
        case Language::simplifiedChinese:
            break;
    }
    return u"删除" % q % u"后将切换为全局默认方案。";
}

// Spells out what goes and what stays: the imported version with its favorite and rating goes, the
// built-in library stays. If the deletion comes to cover more or less, all five sentences need the
// same change.
QString AppLocalizations::confirmDeleteImportedTune(QStringView name) const {
    const QString q = quoted(language_, name);
    switch (language_) {
        case Language::english:
            return u"Delete the imported version of " % q %
                   u"? Its favorite and rating will also be removed. The built-in library will "
                   u"be kept.";
        case Language::japanese:
            return q %
                   u"のインポートしたヴァージョンを削除しますか？この曲のお気に入り登録と評価も"
                   u"削除されます。内蔵ライブラリには影響しません。";
        case Language::korean:
            return q %
                   u"의 가져온 버전을 삭제할까요? 해당 버전의 즐겨찾기와 평점도 제거됩니다. "
                   u"기본 곡 라이브러리는 유지됩니다.";
        case Language::traditionalChinese:
            return u"刪除" % q % u"的匯入版本？同時移除此版本的收藏和評分，內建曲庫不受影響。";
        case Language::simplifiedChinese:
            break;
    }
    return u"删除" % q % u"的导入版本？同时移除该版本的收藏和评分，内置曲库不受影响。";
}

// Tells the user that playback stops if the item is playing and that saved content stays. The
// condition is in the wording; the method does not know whether the item is playing.
QString AppLocalizations::confirmRemovePlayerItem(QStringView name) const {
    const QString q = quoted(language_, name);
    switch (language_) {
        case Language::english:
            return u"Remove " % q %
                   u" from the queue? If this item is currently playing, playback will stop. "
                   u"Your saved tunes, sets and play lists will be kept.";
        case Language::japanese:
            return q %
                   u"をキューから削除しますか？この項目を再生中の場合は再生が停止します。"
                   u"保存済みの曲、セット、プレイリストは保持されます。";
        case Language::korean:
            return q %
                   u" 항목을 대기열에서 제거할까요? 이 항목을 재생 중이면 재생이 중지됩니다. "
                   u"저장된 곡, 세트와 재생 목록은 유지됩니다.";
        case Language::traditionalChinese:
            return u"將" % q %
                   u"從佇列移除？若正在播放此項目，播放將停止。已儲存的曲目、組曲和播放清單將保留。";
        case Language::simplifiedChinese:
            break;
    }
    return u"将" % q %
           u"从队列移除？若正在播放此项目，播放将停止。已保存的曲目、组曲和播单将保留。";
}

QString AppLocalizations::confirmDeleteSet(QStringView name, int emptied, int usedIn) const {
    const QString q = quoted(language_, name);
    // A set in no play list needs no warning about them, so the short question returns before the
    // longer sentences are built.
    if (usedIn == 0) {
        switch (language_) {
            case Language::english:
                return u"Delete " % q % u'?';
            case Language::japanese:
                return q % u"を削除しますか？";
            case Language::korean:
                return q % u" 세트를 삭제할까요?";
            case Language::traditionalChinese:
                return u"確定刪除" % q % u"？";
            case Language::simplifiedChinese:
                break;
        }
        return u"确定删除" % q % u"？";
    }
    // Both sentences start empty and are filled by the switch, which has no fallback after it. A
    // new language therefore needs its own case here, or the question would come out without
    // words.
    QString first;
    QString second;
    switch (language_) {
        case Language::english:
            // The noun and the later pronoun both follow `usedIn`: 1 gives "1 play list" with
            // "that play list", and 2 gives "2 play lists" with "those play lists".
            first = q % u" is used in " % english(usedIn, u"play list", u"play lists") %
                    (usedIn == 1 ? u". Delete it and remove it from that play list?"
                                 : u". Delete it and remove it from those play lists?");
            // Agrees with `emptied`, independently of the first sentence: a set used in 2 play
            // lists that empties one of them reads "1 play list will become empty and will also be
            // deleted."
            second = english(emptied, u"play list", u"play lists") %
                     u" will become empty and will also be deleted. "
                     u"Tunes in the library and My Tunes are kept.";
            break;
        case Language::japanese:
            first =
                q % u"は " % num(usedIn) %
                u" 個のプレイリストで使用されています。これらのプレイリストからも削除しますか？";
            second =
                u"空になる " % num(emptied) %
                u" 個のプレイリストも削除されます。ライブラリの曲とお気に入り登録は保持されます。";
            break;
        case Language::korean:
            first = q % u" 세트는 재생 목록 " % num(usedIn) %
                    u"개에서 사용 중입니다. 해당 재생 목록에서도 제거하고 삭제할까요?";
            second = u"비게 되는 재생 목록 " % num(emptied) %
                     u"개도 삭제됩니다. 라이브러리의 곡과 즐겨찾기는 유지됩니다.";
            break;
        case Language::traditionalChinese:
            first = q % u"已在 " % num(usedIn) % u" 個播放清單中使用。確定刪除並從這些播放清單中移除？";
            second =
                u"其中 " % num(emptied) % u" 個播放清單將變空並一併刪除。曲庫中的曲目和收藏將保留。";
            break;
        case Language::simplifiedChinese:
            first = q % u"已在 " % num(usedIn) % u" 个播单中使用。确定删除并从这些播单中移除？";
            second =
                u"其中 " % num(emptied) % u" 个播单将变空并一并删除。曲库中的曲目和收藏将保留。";
            break;
    }
    // The second sentence was built for a count of 0 too and is dropped here, so the user never
    // reads about 0 play lists being deleted.
    if (emptied == 0) return first;
    // The blank line sets the further deletions apart as a paragraph of their own below the
    // question.
    return first % u"\n\n" % second;
}

// The count is called `repeatCount` here because a parameter named `repeats`, as in the
// declaration, would hide the method `repeats` that the body calls.
QString AppLocalizations::setEntryDetails(QStringView key, QStringView basis, int repeatCount,
                                          QStringView rhythm) const {
    // The comparison is exact, so "Auto" would be shown as "1=Auto". A basis of "C" gives "1=C" in
    // every language.
    const QString basisPart = basis == u"auto" ? text(u"自动判断") : u"1=" % basis;
    // The parts always come in this order, and empty ones are not skipped: an empty key leaves the
    // line ending in its separator. In English, 3 repeats on basis C begin "3 repeats · 1=C · ",
    // followed by the rhythm and the key.
    return repeats(repeatCount) % u" · " % basisPart % u" · " % text(rhythm) % u" · " % key;
}

// --- Fixed texts ------------------------------------------------------------------------------

QString AppLocalizations::practiceIntro() const {
    return pick(language_, u"Choose a tune from the library, or open one of your sets or play lists.",
                u"ライブラリから曲を選ぶか、セットまたはプレイリストを開いてください。",
                u"라이브러리에서 곡을 선택하거나 세트 또는 재생 목록을 여세요.",
                u"從曲庫選曲，或開啟組曲或播放清單。", u"从曲库选曲，或打开我的组曲或播单。");
}

QString AppLocalizations::addedAndSavedSet() const {
    return pick(language_, u"Added and saved the set", u"セットに追加して保存しました",
                u"세트에 추가하고 저장했습니다", u"已加入並儲存組曲", u"已加入并保存组曲");
}

QString AppLocalizations::addedToSet() const {
    return pick(language_, u"Added to set", u"セットに追加しました", u"세트에 추가했습니다",
                u"已加入組曲", u"已加入组曲");
}

QString AppLocalizations::addedToPlaylist() const {
    return pick(language_, u"Added to play list", u"プレイリストに追加しました",
                u"재생 목록에 추가했습니다", u"已加入播放清單", u"已加入播单");
}

QString AppLocalizations::playlistCreated() const {
    return pick(language_, u"Play list created", u"プレイリストを作成しました",
                u"재생 목록을 만들었습니다", u"已建立播放清單", u"已创建播单");
}

QString AppLocalizations::deleteProfileTitle() const {
    return pick(language_, u"Delete Profile", u"プロファイルを削除", u"프로필 삭제", u"刪除方案",
                u"删除方案");
}

QString AppLocalizations::profileNameTitle() const {
    return pick(language_, u"Profile Name", u"プロファイル名", u"프로필 이름", u"方案名稱",
                u"方案名称");
}

QString AppLocalizations::confirmClearPlayerQueue() const {
    // The adjacent literals form one string each, so the space at the end of a piece is part of
    // the sentence; Japanese pieces join without one.
    return pick(
        language_,
        u"Clear the entire play queue and stop playback? Your saved tunes, sets and "
        u"play lists will be kept.",
        u"再生キューをすべて消去し、再生を停止しますか？保存済みの曲、セット、プレイリストは保持さ"
        u"れます。",
        u"재생 대기열을 모두 비우고 재생을 중지할까요? 저장된 곡, 세트와 재생 목록은 유지됩니다.",
        u"清空整個播放佇列並停止播放？已儲存的曲目、組曲和播放清單將保留。",
        u"清空整个播放队列并停止播放？已保存的曲目、组曲和播单将保留。");
}

QString AppLocalizations::tuneVersionInfo() const {
    // Read from `locale_`, not from `language_`, so a locale such as French matches none of the
    // three codes, whatever text language it was given, and goes through the lookup chain.
    const QString code = languageCode();
    if (code == u"en") return QStringLiteral("Version Info");
    if (code == u"ja") return QStringLiteral("ヴァージョン情報");
    if (code == u"ko") return QStringLiteral("버전 정보");
    // Both Chinese forms arrive here, and `text` tells them apart by `language_`.
    return text(u"版本信息");
}

}  // namespace reelvane::l10n
