/*
 * Keeps the wording of the tutorial and the practice tips in one compile-time table and answers
 * lookups by locale and key. Each row lists its texts in the order English, Simplified Chinese,
 * Traditional Chinese, Japanese, Korean, and the digit at the end of a title or body key is the
 * index of the slide it belongs to. The text lookup and the key list both read this table, so a
 * new row reaches both without further change. The language tag is worked out apart from the
 * table, by a switch on the locale alone, because it names image files and not texts.
 */
#include "features/home/presentation/first_run_tutorial_text.h"

#include "core/foundation/language_table.h"

namespace reelvane::home {
namespace {

// "body0" speaks of the catalogue this build ships: some 2,700 tunes from public-domain tune
// books and a session tunebook.
constexpr LanguageTableRow kRows[] = {
    {u"skip", {u"Skip", u"跳过", u"略過", u"スキップ", u"건너뛰기"}},
    {u"back", {u"Back", u"上一步", u"上一步", u"戻る", u"이전"}},
    {u"next", {u"Next", u"下一步", u"下一步", u"次へ", u"다음"}},
    {u"start", {u"Get started", u"开始使用", u"開始使用", u"はじめる", u"시작하기"}},
    {u"retry",
     {u"Please try again.", u"请重试。", u"請重試。", u"もう一度お試しください。",
      u"다시 시도해 주세요."}},
    {u"practiceTitle",
     {u"Practice tips", u"练习小提示", u"練習小提示", u"練習のヒント", u"연습 도움말"}},
    {u"practiceTip0",
     {u"Swipe up or down to browse the score.", u"上下滑动曲谱浏览。", u"上下滑動曲譜瀏覽。",
      u"上下にスワイプして楽譜を見られます。", u"악보를 위아래로 밀어 살펴보세요."}},
    {u"practiceTip1",
     {u"Double-tap a bar to start playback there.", u"双击小节，从该处开始播放。",
      u"點兩下小節，從該處開始播放。", u"小節をダブルタップすると、その位置から再生します。",
      u"마디를 두 번 탭하면 그곳부터 재생됩니다."}},
    {u"practiceTip2",
     {u"Long-press bars to set a loop range.", u"长按小节，设置循环播放区域。",
      u"長按小節，設定循環播放區域。", u"小節を長押しして、リピートする範囲を設定します。",
      u"마디를 길게 눌러 반복 재생 구간을 설정하세요."}},
    {u"practiceTip3",
     {u"Tap BPM to adjust the tempo.", u"点击 BPM 调整速度。", u"點擊 BPM 調整速度。",
      u"BPM をタップしてテンポを調整します。", u"BPM을 탭해 속도를 조절하세요."}},
    {u"understood", {u"Got it", u"知道了", u"知道了", u"わかりました", u"확인"}},
    {u"title0", {u"Explore the library", u"探索曲库", u"探索曲庫", u"曲を探す", u"곡 둘러보기"}},
    {u"title1", {u"My Tunes", u"我的曲子", u"我的曲子", u"マイチューン", u"내 곡"}},
    {u"title2",
     {u"Discover albums", u"发现收录的专辑", u"發現收錄的專輯", u"収録アルバムを探す",
      u"수록 앨범 찾아보기"}},
    {u"title3",
     {u"Practice with the score", u"跟着曲谱练习", u"跟著曲譜練習", u"楽譜と一緒に練習",
      u"악보를 보며 연습"}},
    {u"title4",
     {u"Make the accompaniment yours", u"定制你的伴奏", u"自訂你的伴奏", u"伴奏を自分好みに",
      u"나만의 반주 만들기"}},
    {u"title5",
     {u"Listen in Player mode", u"用播放器欣赏音乐", u"用播放器欣賞音樂",
      u"プレイヤーモードで楽しむ", u"플레이어 모드로 감상"}},
    {u"body0",
     {u"Browse more than 2,700 traditional tunes from public-domain tune books and a session "
      u"tunebook, choose your favorite versions and freely combine them into Sets.",
      u"浏览来自公有领域曲集和一本 session 曲本的 2,700 多首传统曲子，挑选喜欢的版本，自由组合成组曲。",
      u"瀏覽來自公有領域曲集和一本 session 曲本的 2,700 多首傳統曲子，挑選喜歡的版本，自由組合成組曲。",
      u"パブリックドメインの曲集とセッション用の曲集から集めた 2,700 曲以上の伝統曲を閲覧し、"
      u"好きなバージョンを選んで自由にセットに組み合わせましょう。",
      u"퍼블릭 도메인 곡집과 세션 곡집에서 모은 2,700곡이 넘는 전통 음악을 둘러보고, 마음에 드는 "
      u"버전을 골라 자유롭게 세트로 묶어 보세요."}},
    {u"body1",
     {u"Save your favorite tunes and use colored learning labels to track your progress.",
      u"收藏喜欢的曲子，用彩色学习进度标签记录练习状态。",
      u"收藏喜歡的曲子，用彩色學習進度標籤記錄練習狀態。",
      u"好きな曲を保存し、色分けした習熟度ラベルで練習の進み具合を記録しましょう。",
      u"좋아하는 곡을 저장하고 색상별 학습 등급으로 연습 진행 상황을 기록하세요."}},
    {u"body2",
     {u"Open Tune Info to find albums featuring the tune, with cover art and artist details. "
      u"Discover recordings to listen to and learn from.",
      u"打开曲目信息，查看收录这首曲子的专辑、封面和艺术家，寻找值得聆听与学习的录音。",
      u"打開曲目資訊，查看收錄這首曲子的專輯、封面和藝術家，尋找值得聆聽與學習的錄音。",
      u"曲情報で、その曲を収録したアルバムのジャケットや演奏者を確認し、聴いて学べる録音を探しましょう。",
      u"곡 정보에서 해당 곡이 수록된 앨범의 표지와 아티스트를 확인하고, 듣고 배울 녹음을 찾아보세요."}},
    {u"body3",
     {u"Practice tunes, sets or play lists with staff, numbered or ABC notation. Long-press bars "
      u"to set A and B loop points and repeat a passage.",
      u"跟随五线谱、简谱或 ABC 谱练习单曲、组曲或播单。长按小节设置 A、B 循环起止点，反复练习选定片段。",
      u"跟隨五線譜、簡譜或 ABC 譜練習單曲、組曲或播放清單。長按小節設定 A、B 循環起止點，反覆練習選定片段。",
      u"五線譜・数字譜・ABC譜で曲やセット、プレイリストを練習。小節を長押しして A・B "
      u"の始点と終点を設定し、選んだ区間を繰り返せます。",
      u"오선보·숫자보·ABC 악보로 곡, 세트, 재생 목록을 연습하세요. 마디를 길게 눌러 A·B 시작점과 "
      u"끝점을 정하고 구간을 반복 연습할 수 있습니다."}},
    {u"body4",
     {u"Freely adjust instrument positions, volume balance, dynamics, chord richness and "
      u"playing style to create accompaniment that suits you.",
      u"自由调整乐器位置、音量比例、力度、和弦丰富程度与演奏风格，打造适合自己的伴奏。",
      u"自由調整樂器位置、音量比例、力度、和弦豐富程度與演奏風格，打造適合自己的伴奏。",
      u"楽器の位置、音量バランス、強弱、和音の豊かさ、演奏スタイルを自由に調整して、自分に合った伴奏を作れます。",
      u"악기 위치, 음량 비율, 강약, 화음의 풍성함과 연주 스타일을 자유롭게 조절해 나에게 맞는 반주를 "
      u"만들어 보세요."}},
    {u"body5",
     {u"Add tunes, sets or play lists to the playback queue, then sit back and enjoy traditional "
      u"music.",
      u"将单曲、组曲或播单加入播放队列，轻松欣赏传统音乐。",
      u"將單曲、組曲或播放清單加入播放佇列，輕鬆欣賞傳統音樂。",
      u"曲・セット・プレイリストを再生キューに追加して、伝統音楽をゆっくり楽しみましょう。",
      u"곡, 세트 또는 재생 목록을 재생 대기열에 추가하고 전통 음악을 편안하게 감상하세요."}},
};

}  // namespace

// Leaves the choice of row and column to the shared table helper and only adds the fallback. The
// result is a string of its own, so it does not depend on how long the caller's key view lives.
QString firstRunTutorialText(const QLocale& locale, QStringView key) {
    // A key without a row shows up as itself: the titles end at "title5", so "title6" returns
    // "title6" and not an empty label.
    return languageTableText(kRows, locale, key).value_or(key.toString());
}

// Reads the keys from the rows themselves, so the list runs from "skip" to "body5" and cannot
// drift from the table.
QStringList firstRunTutorialKeys() { return languageTableKeys(kRows); }

// Decides by language first and looks at territory and script for Chinese only. The tag becomes
// part of the screenshots' file names, so a changed tag needs renamed images.
QString tutorialLanguageTag(const QLocale& locale) {
    switch (locale.language()) {
        case QLocale::Chinese:
            // One match is enough. Hong Kong gives "zh-Hant" even with the simplified script,
            // Macau gets it through the traditional script, and mainland China or Singapore with
            // the simplified script falls through to "zh".
            return locale.territory() == QLocale::Taiwan ||
                           locale.territory() == QLocale::HongKong ||
                           locale.script() == QLocale::TraditionalChineseScript
                       ? QStringLiteral("zh-Hant")
                       : QStringLiteral("zh");
        // From here on the territory plays no part: Japanese gives "ja" wherever it is used.
        case QLocale::Japanese:
            return QStringLiteral("ja");
        case QLocale::Korean:
            return QStringLiteral("ko");
        default:
            // The catch-all keeps the tag from being empty: a French or German locale gets the
            // English screenshots.
            return QStringLiteral("en");
    }
}

}  // namespace reelvane::home
