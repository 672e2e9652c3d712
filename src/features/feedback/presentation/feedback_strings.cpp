/*
 * Looks up the feedback texts in a constant table with one row per text key and one column per
 * language. A locale is first reduced to one of five languages; that value is then the column
 * index, and the key is the row index. Labelled lines and the locale tag rest on the same
 * reduction, so label, colon and tag agree for a given locale. The functions keep no state.
 */
#include "features/feedback/presentation/feedback_strings.h"

#include <array>

namespace reelvane::feedback {

namespace {

/// Simplified Chinese, English, Traditional Chinese, Japanese, Korean.
using Row = std::array<const char16_t*, 5>;

// Rows follow the order of FeedbackText and columns that of FeedbackLanguage, because both serve
// as bare indices; the trailing names are only a reading aid. A key inserted without a row at the
// same place shifts the texts after it by one. A row too many does not compile, but a missing one
// does: the array then ends in null pointers, which read as an empty string. The row count is
// taken from reviewEmail, so that key has to stay last.
constexpr std::array<Row, kFeedbackTextCount> kTexts = {{
    {u"发送反馈", u"Send feedback", u"傳送意見回饋", u"フィードバックを送る", u"피드백 보내기"},  // send
    {u"反馈类型", u"Feedback type", u"回饋類型", u"種類", u"피드백 유형"},  // type
    {u"问题", u"Problem", u"問題", u"問題", u"문제"},  // bug
    {u"功能建议", u"Suggestion", u"功能建議", u"機能の提案", u"기능 제안"},  // suggestion
    {u"其他", u"Other", u"其他", u"その他", u"기타"},  // other
    {u"描述问题或建议", u"Describe the issue or suggestion", u"請描述問題或建議", u"問題や提案の内容", u"문제나 제안을 설명하세요"},  // description
    {u"回复邮箱（选填）", u"Email for a reply (optional)", u"回覆電郵（選填）", u"返信先メールアドレス（任意）", u"답장 받을 이메일(선택)"},  // email
    {u"包含当前曲目和配置", u"Include the current tune and settings", u"包含目前曲目和設定", u"現在の曲と設定を含める", u"현재 곡과 설정 포함"},  // includeDetails
    {u"曲谱问题请在练习中打开该曲目，在有问题处暂停后，勾选上方选框后提交。", u"For a score issue, open the tune in Practice, pause at the affected bar, then select the box above before sending.", u"回報樂譜問題時，請在練習中開啟曲目，在有問題處暫停，勾選上方選項後送出。", u"楽譜の問題を報告するには、練習でその曲を開き、該当箇所で一時停止してから、上の項目にチェックを入れて送信してください。", u"악보에 문제가 있으면 연습에서 해당 곡을 열고 문제가 있는 곳에서 일시 정지한 뒤, 위 항목을 선택하고 보내세요."},  // scoreHint
    {u"发送", u"Send", u"傳送", u"送信", u"보내기"},  // sendAction
    {u"确认反馈信息", u"Review feedback", u"確認回饋內容", u"送信内容の確認", u"피드백 내용 확인"},  // review
    {u"我已查看并同意发送上述信息", u"I reviewed and agree to send the information above", u"我已查看並同意傳送上述資訊", u"上記の内容を確認し、送信に同意します", u"위 내용을 확인했으며 전송에 동의합니다"},  // consent
    {u"取消", u"Cancel", u"取消", u"キャンセル", u"취소"},  // cancel
    {u"清空", u"Clear", u"清空", u"クリア", u"지우기"},  // clear
    {u"草稿已清空", u"Draft cleared", u"草稿已清空", u"入力内容をクリアしました", u"초안을 지웠습니다."},  // cleared
    {u"草稿未能保存在本机。", u"Could not save the draft on this device.", u"無法將草稿儲存在此裝置。", u"この端末に下書きを保存できませんでした。", u"이 기기에 초안을 저장하지 못했습니다."},  // draftError
    {u"操作未完成，请重试。", u"Could not complete the action. Please try again.", u"操作未完成，請重試。", u"操作を完了できませんでした。もう一度お試しください。", u"작업을 완료하지 못했습니다. 다시 시도하세요."},  // failed
    {u"已收到反馈", u"Feedback received", u"已收到回饋", u"受け付けました", u"피드백 접수 완료"},  // received
    {u"提交过于频繁，请稍后重试。", u"Too many requests. Try again later.", u"提交過於頻繁，請稍後再試。", u"送信回数が多すぎます。時間をおいて再試行してください。", u"요청이 너무 많습니다. 나중에 다시 시도하세요."},  // limited
    {u"请输入 10–4000 个字符", u"Enter 10–4000 characters", u"請輸入 10–4000 個字元", u"10〜4000 文字で入力してください", u"10~4000자로 입력하세요"},  // messageError
    {u"请输入有效的邮箱地址", u"Enter a valid email address", u"請輸入有效的電子郵件地址", u"有効なメールアドレスを入力してください", u"유효한 이메일 주소를 입력하세요"},  // emailError
    {u"下方信息将发送给 Corvan，用于处理反馈并保留 180 天。", u"Corvan receives the data below and retains it for 180 days to handle your feedback.", u"下方資料會傳送給 Corvan，用於處理回饋並保留 180 天。", u"下記の情報は対応のために Corvan に送信され、180 日間保管されます。", u"아래 정보는 피드백 처리를 위해 Corvan에 전송되며 180일 동안 보관됩니다."},  // websiteNotice
    {u"官网暂未开放提交，草稿会自动保存在本机。", u"Website submission is currently unavailable. Your draft is saved automatically on this device.", u"網站暫未開放提交，草稿會自動儲存在此裝置。", u"現在ウェブ送信を利用できません。下書きはこの端末に自動保存されます。", u"현재 웹으로 제출할 수 없습니다. 초안은 이 기기에 자동으로 저장됩니다."},  // websiteUnavailable
    {u"提交反馈", u"Submit feedback", u"提交回饋", u"送信する", u"제출"},  // submit
    {u"提交中…", u"Submitting…", u"提交中…", u"送信中…", u"제출 중…"},  // sending
    {u"请检查反馈内容，再试一次。", u"Check the feedback details and try again.", u"請檢查回饋內容後再試一次。", u"送信内容を確認してから、もう一度お試しください。", u"피드백 내용을 확인하고 다시 시도하세요."},  // invalidRequest
    {u"内容与之前的提交冲突。请修改并重新确认，作为新反馈提交。", u"This feedback conflicts with an earlier submission. Edit it and confirm again to send it separately.", u"內容與先前的提交衝突。請修改並重新確認，以新的回饋提交。", u"以前の送信内容と一致しません。編集して確認し直すと、新しい内容として送信できます。", u"이전 제출 내용과 충돌합니다. 내용을 수정하고 다시 확인하면 별도로 보낼 수 있습니다."},  // conflictingRequest
    {u"请缩短描述或取消附加信息。", u"Shorten the message or remove optional details.", u"請縮短描述或取消附加資料。", u"説明を短くするか、任意の情報を外してください。", u"설명을 줄이거나 선택 정보를 빼 주세요."},  // requestTooLarge
    {u"应用", u"App", u"應用程式", u"アプリ", u"앱"},  // reviewApp
    {u"平台", u"Platform", u"平台", u"プラットフォーム", u"플랫폼"},  // reviewPlatform
    {u"版本 / 构建", u"Version / Build", u"版本 / 組建", u"バージョン / ビルド", u"버전 / 빌드"},  // reviewVersion
    {u"语言", u"Language", u"語言", u"言語", u"언어"},  // reviewLocale
    {u"曲目", u"Tune", u"曲目", u"曲", u"곡"},  // reviewTune
    {u"The Session 曲目编号", u"The Session tune ID", u"The Session 曲目編號", u"The Session の曲 ID", u"The Session 곡 ID"},  // reviewTuneId
    {u"曲谱版本编号", u"Setting ID", u"曲譜版本編號", u"譜面バージョン ID", u"악보 버전 ID"},  // reviewSetting
    {u"小节", u"Bar", u"小節", u"小節", u"마디"},  // reviewBar
    {u"速度", u"Tempo", u"速度", u"テンポ", u"템포"},  // reviewTempo
    {u"配器", u"Instruments", u"配器", u"楽器編成", u"악기 구성"},  // reviewInstrumentation
    {u"联系邮箱", u"Contact email", u"聯絡電郵", u"連絡先メールアドレス", u"연락받을 이메일"},  // reviewEmail
}};

}  // namespace

FeedbackLanguage feedbackLanguage(const QLocale& locale) {
    switch (locale.language()) {
        case QLocale::Chinese: {
            const QLocale::Territory territory = locale.territory();
            // Either sign is enough: a Hong Kong locale counts as Traditional even when its script
            // is Simplified, and the Traditional script decides for other territories, such as
            // Singapore.
            if (locale.script() == QLocale::TraditionalChineseScript ||
                territory == QLocale::Taiwan || territory == QLocale::HongKong ||
                territory == QLocale::Macao) {
                return FeedbackLanguage::traditionalChinese;
            }
            return FeedbackLanguage::simplifiedChinese;
        }
        case QLocale::Japanese:
            return FeedbackLanguage::japanese;
        case QLocale::Korean:
            return FeedbackLanguage::korean;
        // French, German and the C locale end here, so the table needs no fallback of its own.
        default:
            return FeedbackLanguage::english;
    }
}

// The enumerators become indices without a range check, so `key` must be a real FeedbackText
// value. For example, bug is row 2 and korean is column 4, which gives 문제.
QString feedbackText(const QLocale& locale, FeedbackText key) {
    const Row& row = kTexts[static_cast<std::size_t>(key)];
    return QString::fromUtf16(row[static_cast<std::size_t>(feedbackLanguage(locale))]);
}

// Joins by concatenation instead of a placeholder pattern, so a percent sign in `value` comes
// through unchanged. An empty value still gives the label and the colon. reviewTempo with 120
// reads "Tempo: 120" in English and "テンポ：120" in Japanese.
QString feedbackField(const QLocale& locale, FeedbackText key, const QString& value) {
    const FeedbackLanguage language = feedbackLanguage(locale);
    // The full-width colon brings its own spacing, so no blank follows it; Korean shares the ASCII
    // colon and blank with English.
    const bool fullWidth = language == FeedbackLanguage::simplifiedChinese ||
                           language == FeedbackLanguage::traditionalChinese ||
                           language == FeedbackLanguage::japanese;
    return feedbackText(locale, key) + (fullWidth ? QStringLiteral("：") : QStringLiteral(": ")) +
           value;
}

// The tag names the language the texts are shown in, not the user's region: a French locale gives
// en and a Hong Kong one zh-TW. There is no default case, so a compiler that checks switches over
// enumerations can point out a language added without a tag.
QString feedbackLocaleTag(const QLocale& locale) {
    switch (feedbackLanguage(locale)) {
        case FeedbackLanguage::simplifiedChinese:
            return QStringLiteral("zh-CN");
        case FeedbackLanguage::traditionalChinese:
            return QStringLiteral("zh-TW");
        case FeedbackLanguage::japanese:
            return QStringLiteral("ja");
        case FeedbackLanguage::korean:
            return QStringLiteral("ko");
        // English leaves the switch for the return below, which also gives the function a value on
        // every path.
        case FeedbackLanguage::english:
            break;
    }
    return QStringLiteral("en");
}

}  // namespace reelvane::feedback
