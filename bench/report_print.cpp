// The report as text: a Markdown table of the ratios, then the raw figures.
#include "report.h"

#include <cmath>
#include <cstdio>

namespace orvexbench {

namespace {

constexpr double Nano = 1e-9;
constexpr double Micro = 1e-6;
constexpr double Milli = 1e-3;

} // namespace

std::string FormatNumber(double value, int decimals)
{
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.*f", decimals, value);
    // Thin groups of three digits in the integer part: "15 210".
    std::string text(digits);
    const size_t point = text.find('.');
    const size_t integerEnd = point == std::string::npos ? text.size() : point;
    const size_t integerStart = (text[0] == '-') ? 1 : 0;
    for (size_t at = integerEnd; at > integerStart + 3; at -= 3)
        text.insert(at - 3, " ");
    return text;
}

std::string FormatRatio(double ratio)
{
    if (!std::isfinite(ratio))
        return "n/a";
    return FormatNumber(ratio, ratio < 10 ? 2 : 1) + " x";
}

std::string FormatDuration(double seconds)
{
    if (seconds < Micro)
        return FormatNumber(seconds / Nano, 1) + " ns";
    if (seconds < Milli)
        return FormatNumber(seconds / Micro, 2) + " us";
    if (seconds < 1)
        return FormatNumber(seconds / Milli, 2) + " ms";
    return FormatNumber(seconds, 3) + " s";
}

void PrintReport(const Report &report)
{
    std::printf("| # | measured side by side | ratio | target | met | Orvex | compared with |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    int number = 0;
    for (const ReportRow &row : report.rows) {
        std::printf("| %d | %s | %s | %s | %s | %s | %s |\n", ++number, row.measurement.c_str(),
                    row.ratio.c_str(), row.target.c_str(),
                    !row.met ? "NO" : (row.target.empty() ? "" : "yes"), row.orvex.c_str(),
                    row.other.c_str());
    }
    // The raw figures keep their indentation as they are: one block of text
    // under the table, which Markdown shows as it stands.
    std::printf("\nRaw figures\n\n```text\n");
    for (const std::string &line : report.raw)
        std::printf("%s%s\n", line.rfind("## ", 0) == 0 ? "\n" : "", line.c_str());
    std::printf("```\n");
}

} // namespace orvexbench
