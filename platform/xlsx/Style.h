#pragma once

#include <QString>

namespace zared::xlsx {

// A colour as the file format stores it; nothing set means "automatic".
struct Color {
    QString rgb;      // "FF000000" (ARGB)
    int theme = -1;
    int indexed = -1;
    double tint = 0;
    bool isSet() const { return !rgb.isEmpty() || theme >= 0 || indexed >= 0; }
    bool operator==(const Color&) const = default;
};

struct Font {
    QString name = QStringLiteral("Calibri");
    double size = 11;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    Color color;
    bool operator==(const Font&) const = default;
};

// Line styles of the file format, the names it writes.
enum class LineStyle {
    None, Thin, Medium, Thick, Hair, Dotted, Dashed, Double,
    MediumDashed, DashDot, MediumDashDot, DashDotDot, MediumDashDotDot, SlantDashDot
};

struct BorderLine {
    LineStyle style = LineStyle::None;
    Color color;
    bool operator==(const BorderLine&) const = default;
};

struct Borders {
    BorderLine left, right, top, bottom, diagonal;
    bool diagonalUp = false;
    bool diagonalDown = false;
    bool operator==(const Borders&) const = default;
};

struct Fill {
    QString pattern = QStringLiteral("none"); // "none", "solid", "gray125", ...
    Color fg;
    Color bg;
    bool operator==(const Fill&) const = default;
};

enum class HAlign { General, Left, Center, Right, Fill, Justify, CenterContinuous, Distributed };
enum class VAlign { Bottom, Top, Center, Justify, Distributed };

// The format of one cell. Workbooks keep each distinct style once and cells refer to it.
struct Style {
    Font font;
    Borders borders;
    Fill fill;
    QString numberFormat = QStringLiteral("General");
    HAlign horizontal = HAlign::General;
    VAlign vertical = VAlign::Bottom;
    bool wrap = false;
    bool shrinkToFit = false;
    int indent = 0;
    int rotation = 0;
    bool operator==(const Style&) const = default;
};

// Excel's automation constants, for callers that carry them over from the old automation code.
namespace xl {
constexpr int DiagonalDown = 5;
constexpr int DiagonalUp = 6;
constexpr int EdgeLeft = 7;
constexpr int EdgeTop = 8;
constexpr int EdgeBottom = 9;
constexpr int EdgeRight = 10;
constexpr int InsideVertical = 11;
constexpr int InsideHorizontal = 12;
constexpr int Continuous = 1;
constexpr int Dash = -4115;
constexpr int Dot = -4118;
constexpr int Double = -4119;
constexpr int LineStyleNone = -4142;
constexpr int Hairline = 1;
constexpr int Thin = 2;
constexpr int Medium = -4138;
constexpr int Thick = 4;
constexpr int Center = -4108;
constexpr int Left = -4131;
constexpr int Right = -4152;
constexpr int Top = -4160;
constexpr int Bottom = -4107;
constexpr int General = 1;
} // namespace xl

// Line style for an automation line style and weight (xlContinuous + xlThin is Thin).
LineStyle lineStyleFor(int xlLineStyle, int xlWeight);
HAlign horizontalFor(int xlAlignment);
VAlign verticalFor(int xlAlignment);

} // namespace zared::xlsx
