// Blocks and paragraph wrapping of the ensemble score's display lists.
#include "features/export/domain/pdf_display_list.h"

namespace reelvane::exports {

std::size_t PdfBlock::primitiveCount() const {
    std::size_t count = 0;
    for (const PdfLayer& layer : layers) count += layer.list.size();
    return count;
}

namespace {

/// A word with the blanks that follow it, in its run's colour.
struct Token {
    QString text;
    PdfColor color;
};

std::vector<Token> tokens(const std::vector<PdfTextRun>& runs) {
    std::vector<Token> found;
    for (const PdfTextRun& run : runs) {
        qsizetype i = 0;
        while (i < run.text.size()) {
            const qsizetype start = i;
            while (i < run.text.size() && !run.text[i].isSpace()) ++i;
            while (i < run.text.size() && run.text[i].isSpace()) ++i;
            found.push_back({run.text.mid(start, i - start), run.color});
        }
    }
    return found;
}

QString joined(const std::vector<Token>& line) {
    QString text;
    for (const Token& token : line) text += token.text;
    return text;
}

}  // namespace

PdfParagraph wrapParagraph(const std::vector<PdfTextRun>& runs, PdfFontRole role, double size,
                           double maxWidth, const PdfTextMetrics& metrics, int maxLines) {
    std::vector<std::vector<Token>> lines;
    std::vector<Token> current;
    for (const Token& token : tokens(runs)) {
        if (!current.empty()) {
            std::vector<Token> candidate = current;
            candidate.push_back(token);
            if (metrics.width(joined(candidate).trimmed(), role, size) > maxWidth) {
                lines.push_back(std::move(current));
                current.clear();
            }
        }
        current.push_back(token);
    }
    if (!current.empty()) lines.push_back(std::move(current));
    if (maxLines > 0 && static_cast<int>(lines.size()) > maxLines) lines.resize(maxLines);

    PdfParagraph paragraph;
    paragraph.lines = static_cast<int>(lines.size());
    const double lineHeight = metrics.lineHeight(role, size);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        QString before;
        std::size_t i = 0;
        while (i < lines[l].size()) {
            // Neighbouring words of one colour make one run.
            QString text;
            const PdfColor color = lines[l][i].color;
            while (i < lines[l].size() && lines[l][i].color == color) text += lines[l][i++].text;
            if (i == lines[l].size()) {
                while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
            }
            if (!text.isEmpty()) {
                paragraph.runs.push_back(PdfText{
                    QPointF(before.isEmpty() ? 0.0 : metrics.width(before, role, size),
                            static_cast<double>(l) * lineHeight),
                    text, role, size, color});
            }
            before += text;
        }
    }
    return paragraph;
}

}  // namespace reelvane::exports
