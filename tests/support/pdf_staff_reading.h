// Test helper: a staff of the score PDF read from its display list as a musician reads it: its
// lines, bar lines, note heads (grace notes' apart), dots, ties and accidentals, each sign at the
// line or space its shape stands for (a sharp's or natural's middle between its crossbars, a
// flat's bowl), and the pitch every head reads as from its place, the key signature, the signs
// before it in its bar and its tie.
#pragma once

#include "features/export/domain/ensemble_score_engraving.h"
#include "features/export/domain/pdf_display_list.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace reelvane::testing {

enum class SignKind { sharp, flat, natural, doubleSharp, doubleFlat };

inline int alterOf(SignKind kind) {
    switch (kind) {
    case SignKind::sharp: return 1;
    case SignKind::flat: return -1;
    case SignKind::doubleSharp: return 2;
    case SignKind::doubleFlat: return -2;
    case SignKind::natural: break;
    }
    return 0;
}

/// An accidental as drawn: its kind, its ink's left and right, and the y its shape stands for.
struct ReadSign {
    SignKind kind = SignKind::natural;
    bool grace = false;
    double left = 0.0;
    double right = 0.0;
    double anchor = 0.0;
    /// The x the sign is placed by: a sharp's or natural's middle, a flat's stem one point left
    /// of it.
    double centre = 0.0;
    /// It is one of the signs of the key signature the staff opens with.
    bool openingKey = false;
    /// It is drawn right before a note head (a note's own sign, not a key signature's), and
    /// that head's y.
    bool beforeHead = false;
    std::optional<double> headY;
};

struct ReadHead {
    QPointF centre;
    bool grace = false;
};

/// One staff's marks, y up as the display list has them.
struct ReadStaff {
    /// The five staff lines' y, top first.
    std::vector<double> lines;
    std::vector<double> bars;
    std::vector<ReadHead> heads;
    std::vector<QPointF> dots;
    std::vector<exports::PdfCurve> ties;
    std::vector<ReadSign> signs;
    /// Crosses (unpitched heads): their middles.
    std::vector<QPointF> crosses;

    double top() const { return lines.empty() ? 0.0 : lines.front(); }
    double middle() const { return top() - 16.0; }
    /// The staff step (in half spaces from the middle line) nearest to a y.
    int stepAt(double y) const { return static_cast<int>(std::lround((y - middle()) / 4.0)); }
    /// How far a y lies from its nearest step, in points.
    double offStep(double y) const { return std::abs((y - middle()) - 4.0 * stepAt(y)); }
};

inline double curveY(const exports::PdfCurve& curve, double t) {
    const double u = 1.0 - t;
    return u * u * u * curve.from.y() + 3 * u * u * t * curve.control1.y() +
           3 * u * t * t * curve.control2.y() + t * t * t * curve.to.y();
}

/// The middle of a curve's ink, up and down.
inline double curveMiddle(const exports::PdfCurve& curve) {
    double low = 1e9;
    double high = -1e9;
    for (int i = 0; i <= 64; ++i) {
        const double y = curveY(curve, i / 64.0);
        low = std::min(low, y);
        high = std::max(high, y);
    }
    return (low + high) / 2.0;
}

/// Splits a staff layer that holds several staves (drawn one after another, each opening with
/// its five lines) into one list per staff.
inline std::vector<exports::PdfDisplayList> staffLists(const exports::PdfDisplayList& list) {
    std::vector<exports::PdfDisplayList> staves;
    const std::vector<exports::PdfPrimitive>& items = list.items();
    const auto staffLine = [&items](std::size_t i) {
        const auto* line = i < items.size() ? std::get_if<exports::PdfLine>(&items[i]) : nullptr;
        return line && std::abs(line->width - 0.6) < 1e-9 && std::abs(line->from.y() - line->to.y()) < 1e-9 &&
               std::abs(line->to.x() - line->from.x()) > 40.0;
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const bool opens = staffLine(i) && staffLine(i + 1) && staffLine(i + 2) && staffLine(i + 3) &&
                           staffLine(i + 4) && (i == 0 || !staffLine(i - 1));
        if (opens || staves.empty()) staves.emplace_back();
        const exports::PdfPrimitive& item = items[i];
        if (const auto* line = std::get_if<exports::PdfLine>(&item)) staves.back().line(line->from, line->to, line->width);
        else if (const auto* curve = std::get_if<exports::PdfCurve>(&item))
            staves.back().curve(curve->from, curve->control1, curve->control2, curve->to, curve->width);
        else if (const auto* ellipse = std::get_if<exports::PdfEllipse>(&item))
            staves.back().ellipse(ellipse->centre, ellipse->radiusX, ellipse->radiusY, ellipse->filled, ellipse->width);
        else if (const auto* rect = std::get_if<exports::PdfRect>(&item)) staves.back().rect(rect->rect, rect->width);
    }
    return staves;
}

/// Reads one staff's display list.
inline ReadStaff readStaff(const exports::PdfDisplayList& list) {
    ReadStaff staff;
    const std::vector<exports::PdfPrimitive>& items = list.items();
    const auto lineAt = [&items](std::size_t i) -> const exports::PdfLine* {
        return i < items.size() ? std::get_if<exports::PdfLine>(&items[i]) : nullptr;
    };
    const auto widthIs = [](const exports::PdfLine* line, double width) {
        return line && std::abs(line->width - width) < 1e-9;
    };
    const auto ledger = [](const exports::PdfLine* line) {
        return line && std::abs(line->width - 0.6) < 1e-9 && std::abs(line->from.y() - line->to.y()) < 1e-9 &&
               std::abs(line->to.x() - line->from.x()) < 14.0;
    };
    const double grace = exports::detail::kGraceAccidentalStroke;
    std::size_t i = 0;
    // The note head drawn right after a sign (ledger lines skipped), if any.
    const auto headAfter = [&](std::size_t after) -> const exports::PdfEllipse* {
        while (ledger(lineAt(after))) ++after;
        if (after >= items.size() || !std::holds_alternative<exports::PdfEllipse>(items[after])) return nullptr;
        const auto& ellipse = std::get<exports::PdfEllipse>(items[after]);
        return ellipse.radiusX > 2.0 ? &ellipse : nullptr;
    };
    // The sign drawn last, while nothing but signs and ledger lines followed it; whether only
    // staff and bar lines have been drawn so far (the opening key signature comes next).
    double previousSign = std::numeric_limits<double>::quiet_NaN();
    bool opening = true;
    int openingSigns = 0;
    const auto crossbars = [&](std::size_t first) {
        const exports::PdfLine* a = lineAt(first + 2);
        const exports::PdfLine* b = lineAt(first + 3);
        return (a->from.y() + a->to.y() + b->from.y() + b->to.y()) / 4.0;
    };
    const auto span = [&](std::size_t first, std::size_t count, double& left, double& right) {
        left = 1e9;
        right = -1e9;
        for (std::size_t j = first; j < first + count; ++j) {
            if (const exports::PdfLine* line = lineAt(j)) {
                left = std::min({left, line->from.x(), line->to.x()});
                right = std::max({right, line->from.x(), line->to.x()});
            } else if (const auto* curve = std::get_if<exports::PdfCurve>(&items[j])) {
                left = std::min({left, curve->from.x(), curve->to.x()});
                right = std::max({right, curve->control1.x(), curve->control2.x()});
            }
        }
    };
    while (i < items.size()) {
        const exports::PdfPrimitive& item = items[i];
        const exports::PdfLine* line = lineAt(i);
        const bool crossStroke = widthIs(line, exports::detail::kDoubleSharpStroke) ||
                                 widthIs(line, exports::detail::kDoubleSharpStroke * 0.62);
        const bool signStroke = widthIs(line, 0.7) || widthIs(line, 0.8) || widthIs(line, grace) || crossStroke;
        if (!signStroke && !ledger(line)) previousSign = std::numeric_limits<double>::quiet_NaN();
        if (!signStroke && !(widthIs(line, 0.6) && !ledger(line))) opening = false;
        if (line) {
            if (signStroke) {
                const bool curveNext = i + 1 < items.size() && std::holds_alternative<exports::PdfCurve>(items[i + 1]) &&
                                       std::abs(std::get<exports::PdfCurve>(items[i + 1]).width - line->width) < 1e-9;
                ReadSign sign;
                sign.grace = widthIs(line, grace);
                std::size_t count = 4;
                if (crossStroke && lineAt(i + 1) && widthIs(lineAt(i + 1), line->width)) {
                    // A double sharp: two crossing strokes.
                    sign.kind = SignKind::doubleSharp;
                    sign.grace = !widthIs(line, exports::detail::kDoubleSharpStroke);
                    sign.anchor = (line->from.y() + line->to.y()) / 2.0;
                    count = 2;
                } else if (crossStroke) {
                    ++i;
                    continue;
                } else if (curveNext) {
                    sign.kind = SignKind::flat;
                    sign.anchor = curveMiddle(std::get<exports::PdfCurve>(items[i + 1]));
                    count = 2;
                } else if (lineAt(i + 3) && widthIs(lineAt(i + 3), line->width)) {
                    // A sharp's upright strokes are 11 long, a natural's 15.
                    const double length = std::abs(line->to.y() - line->from.y());
                    const double scale = sign.grace ? 0.62 : 1.0;
                    sign.kind = widthIs(line, 0.7) || length < 13.0 * scale ? SignKind::sharp : SignKind::natural;
                    sign.anchor = crossbars(i);
                } else {
                    ++i;
                    continue;
                }
                span(i, count, sign.left, sign.right);
                sign.centre = sign.kind == SignKind::flat ? sign.left + 1.0 : (sign.left + sign.right) / 2.0;
                // A key signature opens the staff, its signs 6.5 points apart; a change of key's
                // signs follow one another as closely. A note's sign is drawn right before its
                // head, left of it.
                const bool keyRun =
                    (opening && std::abs(sign.centre - (5.0 + 6.5 * openingSigns)) < 0.6) ||
                    (std::isfinite(previousSign) && std::abs(sign.centre - previousSign - 6.5) < 0.6);
                if (opening && keyRun) {
                    ++openingSigns;
                    sign.openingKey = true;
                } else {
                    opening = false;
                }
                const exports::PdfEllipse* head = headAfter(i + count);
                // (The bar lines are drawn before any sign: none stands between a note's sign
                // and its head.)
                sign.beforeHead = !keyRun && head && head->centre.x() > sign.right &&
                                  head->centre.x() - sign.right < 30.0 &&
                                  std::none_of(staff.bars.begin(), staff.bars.end(), [&](double bar) {
                                      return bar > sign.right && bar < head->centre.x();
                                  });
                if (sign.beforeHead) sign.headY = head->centre.y();
                // A flat beside another on the same line or space makes a double flat with it.
                if (sign.kind == SignKind::flat && !staff.signs.empty() && std::isfinite(previousSign)) {
                    ReadSign& other = staff.signs.back();
                    const double apart = std::abs(other.centre - sign.centre);
                    if (other.kind == SignKind::flat && other.grace == sign.grace &&
                        std::abs(other.anchor - sign.anchor) < 0.5 &&
                        std::abs(apart - exports::detail::kDoubleFlatShift * (sign.grace ? 0.62 : 1.0)) < 0.5) {
                        other.kind = SignKind::doubleFlat;
                        other.left = std::min(other.left, sign.left);
                        other.right = std::max(other.right, sign.right);
                        other.centre = other.left + 1.0;
                        other.beforeHead = sign.beforeHead;
                        other.headY = sign.headY;
                        other.openingKey = false;
                        i += count;
                        previousSign = std::numeric_limits<double>::quiet_NaN();
                        continue;
                    }
                }
                staff.signs.push_back(sign);
                i += count;
                previousSign = sign.centre;
                continue;
            }
            const bool upright = std::abs(line->from.x() - line->to.x()) < 1e-9;
            if (widthIs(line, 0.6) && std::abs(line->from.y() - line->to.y()) < 1e-9 &&
                std::abs(line->to.x() - line->from.x()) > 40.0 && staff.lines.size() < 5) {
                staff.lines.push_back(line->from.y());
            } else if (widthIs(line, 0.6) && upright && std::abs(std::abs(line->from.y() - line->to.y()) - 32.0) < 1e-6) {
                staff.bars.push_back(line->from.x());
            } else if (widthIs(line, 1.2) && i + 1 < items.size() && widthIs(lineAt(i + 1), 1.2)) {
                staff.crosses.push_back((line->from + line->to) / 2.0);
                i += 2;
                continue;
            }
        } else if (const auto* ellipse = std::get_if<exports::PdfEllipse>(&item)) {
            if (ellipse->radiusX > 3.0) staff.heads.push_back({ellipse->centre, false});
            else if (ellipse->radiusX > 2.0) staff.heads.push_back({ellipse->centre, true});
            else if (std::abs(ellipse->radiusX - 1.1) < 1e-9) staff.dots.push_back(ellipse->centre);
        } else if (const auto* curve = std::get_if<exports::PdfCurve>(&item)) {
            if (std::abs(curve->width - 0.75) < 1e-9) staff.ties.push_back(*curve);
        }
        ++i;
    }
    std::sort(staff.lines.begin(), staff.lines.end(), std::greater<>());
    std::sort(staff.bars.begin(), staff.bars.end());
    return staff;
}

/// A read note: its head, the MIDI pitch it reads as, and how it is spelled: its line or space
/// (a diatonic number, middle C 28) and the alteration it reads with.
struct ReadNote {
    QPointF centre;
    int pitch = 0;
    int diatonic = 0;
    int alter = 0;
};

/// Carried from one system to the next: the pitch each held note (tied over the system's end)
/// reads as, by its place.
using HeldPitches = std::map<int, int>;

/// The pitches a reader reads from a staff's note heads (grace notes left out), left to right and
/// in a chord from the lowest: each head's line or space (`reference` is the diatonic number of
/// the middle line: 34 for a treble staff, 22 for a bass one), a sign standing right before it on
/// its step, else its tie's first note, else a sign earlier in the bar on that step, else the key
/// signature (the latest signs that stand before no note).
inline std::vector<ReadNote> readPitches(const ReadStaff& staff, int reference, HeldPitches* held = nullptr) {
    static constexpr std::array<int, 7> natural = {0, 2, 4, 5, 7, 9, 11};
    struct Mark {
        double x;
        int kind;  // 0 bar line, 1 key sign, 2 note sign, 3 head
        std::size_t index;
    };
    std::vector<Mark> marks;
    for (std::size_t b = 0; b < staff.bars.size(); ++b) marks.push_back({staff.bars[b], 0, b});
    for (std::size_t s = 0; s < staff.signs.size(); ++s) {
        if (staff.signs[s].grace) continue;
        marks.push_back({staff.signs[s].left, staff.signs[s].beforeHead ? 2 : 1, s});
    }
    for (std::size_t h = 0; h < staff.heads.size(); ++h) {
        if (!staff.heads[h].grace) marks.push_back({staff.heads[h].centre.x(), 3, h});
    }
    std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.x < b.x; });

    std::map<int, int> key;          // step 0..6 → alter
    std::map<int, int> bar;          // diatonic → alter
    std::map<int, int> pending;      // diatonic → alter of a sign waiting for its head
    bool lastWasKeySign = false;
    std::vector<ReadNote> read;
    std::map<std::size_t, int> headDiatonic;
    std::map<std::size_t, int> headAlter;
    const auto diatonicOf = [&](double y) { return reference + staff.stepAt(y); };
    for (const Mark& mark : marks) {
        if (mark.kind == 0) {
            bar.clear();
            lastWasKeySign = false;
            continue;
        }
        if (mark.kind == 1) {
            // A run of signs before no note is a key signature (or a change of key): its sharps
            // and flats are the key from there on.
            if (!lastWasKeySign) key.clear();
            lastWasKeySign = true;
            const ReadSign& sign = staff.signs[mark.index];
            const int step = ((diatonicOf(sign.anchor) % 7) + 7) % 7;
            if (sign.kind != SignKind::natural) key[step] = alterOf(sign.kind);
            bar.clear();
            continue;
        }
        lastWasKeySign = false;
        if (mark.kind == 2) {
            const ReadSign& sign = staff.signs[mark.index];
            pending[diatonicOf(sign.anchor)] = alterOf(sign.kind);
            continue;
        }
        const ReadHead& head = staff.heads[mark.index];
        const int diatonic = diatonicOf(head.centre.y());
        std::optional<int> alter;
        if (const auto sign = pending.find(diatonic); sign != pending.end()) {
            alter = sign->second;
            bar[diatonic] = *alter;
        }
        if (!alter) {
            // Tied from a note before: it keeps that note's pitch.
            for (const exports::PdfCurve& tie : staff.ties) {
                if (std::abs(tie.to.x() - (head.centre.x() - 5.0)) > 1.0 ||
                    std::abs(std::abs(tie.to.y() - head.centre.y()) - 3.5) > 0.5)
                    continue;
                for (const auto& [h, d] : headDiatonic) {
                    if (d == diatonic && std::abs(staff.heads[h].centre.x() + 5.0 - tie.from.x()) < 1.0)
                        alter = headAlter[h];
                }
                if (!alter && held) {
                    if (const auto carried = held->find(diatonic); carried != held->end()) alter = carried->second;
                }
            }
        }
        if (!alter) {
            const auto inBar = bar.find(diatonic);
            if (inBar != bar.end()) alter = inBar->second;
        }
        if (!alter) {
            const auto inKey = key.find(((diatonic % 7) + 7) % 7);
            alter = inKey == key.end() ? 0 : inKey->second;
        }
        // The signs before a chord's heads are its own; those of other steps stay in the bar.
        for (const auto& [d, a] : pending) {
            if (d != diatonic && !bar.contains(d)) bar[d] = a;
        }
        pending.erase(diatonic);
        headDiatonic[mark.index] = diatonic;
        headAlter[mark.index] = *alter;
        const int octave = diatonic >= 0 ? diatonic / 7 : (diatonic - 6) / 7;
        const int step = diatonic - 7 * octave;
        read.push_back({head.centre, 12 * (octave + 1) + natural[static_cast<std::size_t>(step)] + *alter,
                        diatonic, *alter});
    }
    if (held) {
        // What the system's last heads read as, for ties over its end.
        held->clear();
        for (const auto& [h, d] : headDiatonic) (*held)[d] = headAlter[h];
    }
    // Left to right, and in a chord (heads within a second's shift of one another) from the
    // lowest.
    std::stable_sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.centre.x() < b.centre.x(); });
    std::size_t start = 0;
    while (start < read.size()) {
        std::size_t end = start + 1;
        while (end < read.size() && read[end].centre.x() - read[start].centre.x() < 6.0) ++end;
        std::stable_sort(read.begin() + static_cast<std::ptrdiff_t>(start), read.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const auto& a, const auto& b) { return a.centre.y() < b.centre.y(); });
        start = end;
    }
    return read;
}

}  // namespace reelvane::testing
