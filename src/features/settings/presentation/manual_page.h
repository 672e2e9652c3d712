// The built-in manual: an introduction and fourteen sections, each text from the manual table
// in the reader's language.
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

namespace reelvane::settings {

/// One section: its title (looked up), the key of its body in the manual table, its glyph.
struct ManualSection {
    QString title;
    QString bodyKey;
    QString glyph;
};

/// Heading "使用说明", the introduction, then the sections ("built-in-manual") with thin
/// dividers between them, each its glyph beside the title over the body.
class ManualPage : public QWidget {
    Q_OBJECT

public:
    /// The introduction's key.
    static constexpr const char16_t* kIntroductionKey = u"说明书·简介";
    /// The fourteen sections in order.
    static const std::vector<ManualSection>& sections();

    explicit ManualPage(QWidget* parent = nullptr);
};

/// Opens the manual as a settings sub-page over `context`'s window.
void openManualPage(QWidget* context);

}  // namespace reelvane::settings
