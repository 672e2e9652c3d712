/*
 * Holds the release notes as a constant table and flattens the part a user has missed into dialog
 * lines. `notesBetween` walks the table in its stored order without sorting, so the newest-first
 * result depends on the table: a newer release belongs at the top. A release is rendered from its
 * sections when it has any, otherwise from its summary.
 */
#include "features/updates/domain/release_notes.h"

namespace reelvane::updates {

const std::vector<ReleaseNotes>& builtInReleaseNotes() {
    // Built on the first call and kept for the life of the program. The views point into string
    // literals and so stay valid; a view of a temporary QString here would dangle.
    static const std::vector<ReleaseNotes> notes = {
        {release_notes::k104,
         {{u"新功能",
           {u"练习页新增 A–B 选段循环练习（长按小节）。",
            u"曲目信息页汇集组曲、专辑、封面和别名，并显示外部曲目索引的 Lq ID；播放器可显示封面图片。",
            u"统一导出入口，支持 MP3、PDF、原谱及带生成和弦的 ABC，组曲可打包 ZIP。",
            u"新增 BPM 调速窗口，播放中可迅速调速。",
            u"更新浅色、深色主题及多语言使用引导，优化 iPad、Mac 和 Windows 大屏布局。"}},
          {u"问题修复",
           {u"优化界面布局和响应速度。",
            u"改善音频播放的流畅程度，修复部分编辑草稿及页面返回问题。",
            u"修复 Android MP3 导出、Windows 文件保存问题。"}}},
         {}},
        {release_notes::k103,
         {{u"新功能",
           {u"搜索支持曲目别名，忽略大小写和变音符号，并容许轻微拼写错误。曲目信息可离线查看别名和发布者。",
            u"在“我的曲子”标记和筛选学习等级。在曲谱导入管理中预听、编辑、另存或删除导入的 ABC。",
            u"备份个人曲集和设置。恢复时合并组曲、播单和自建曲谱，跳过完全相同的内容。",
            u"播放中可切换乐器、调整配器和速度。各舞曲的可调速度范围更宽。",
            u"谱面设置可自动修复明确的记谱错误。原谱中途换拍时显示新拍号，伴奏和练习节拍器随小节切换。",
            u"提琴连弓、哨笛装饰音、吉他扫弦及手风琴支撑更自然，改进各乐器的合奏起音和音量平衡。",
            u"Android 和 Windows 可检查新版并前往下载。信息与反馈提供反馈入口。"}},
          {u"问题修复",
           {u"改善弱起、反复段、组曲换曲和结尾的衔接，减少错拍及音尾被切断。",
            u"改善暂停、拖动和续播时的谱面位置。Mac 和 Windows 的练习全屏可用退出按钮关闭，重新打开应用时回到普通谱面。Windows 也可按 Esc。",
            u"连续换曲时优先响应最后一次选择。从队列移除当前项目后，若还有可播放项目则继续播放。",
            u"修正部分小屏和横屏上的内容遮挡、预听谱面信息显示与菜单操作。"}}},
         {}},
        {release_notes::k102,
         {},
         u"改善练习、谱面操作和自动伴奏，更新播放器界面，并加入 Windows 支持、iPad 独立标签页和 Mac 宽幅谱面。"},
    };
    return notes;
}

std::vector<NoteLine> notesBetween(const AppRelease& from, const AppRelease& to) {
    std::vector<NoteLine> lines;
    for (const ReleaseNotes& notes : builtInReleaseNotes()) {
        // From 1.0.2 (139) to 1.0.4 (270) takes the two newer releases and skips 1.0.2 itself;
        // equal ends take none. The build counts too: from 1.0.4 (269), the notes of 1.0.4 (270)
        // are still due.
        if (!(from < notes.release && notes.release <= to)) continue;
        if (!notes.sections.empty()) {
            for (const ReleaseNoteSection& section : notes.sections) {
                for (std::size_t i = 0; i < section.items.size(); ++i) {
                    NoteLine line;
                    if (i == 0) line.label = section.heading.toString();
                    line.localized = true;
                    line.message = section.items[i].toString();
                    line.number = static_cast<int>(i) + 1;
                    lines.push_back(std::move(line));
                }
            }
        } else {
            NoteLine line;
            line.label = notes.release.label();
            line.localized = true;
            line.message = notes.summary.toString();
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

}  // namespace reelvane::updates
