/*
 * Parses with std::from_chars, which ignores the locale and reports overflow as an error code,
 * then works out from the text itself whether a rejected number was too large or too small.
 */
#include "model/TextNumber.h"

#include <charconv>
#include <limits>
#include <string>

double TextNumber::real (const juce::String& text, bool* outOfRange)
{
    if (outOfRange != nullptr)
        *outOfRange = false;
    const auto s = text.trimStart().toStdString();
    const char* first = s.c_str();
    const char* const last = first + s.size();

    bool negative = false;
    // from_chars takes a minus but no plus, so the sign is consumed here and put back on the
    // result.
    if (first != last && (*first == '+' || *first == '-'))
        negative = *first++ == '-';
    if (first == last)
        return 0.0;

    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value, std::chars_format::general);
    if (error == std::errc())
        return negative ? -value : value;
    // Text with no number at all, such as "abc", gives 0 and leaves outOfRange false.
    if (error != std::errc::result_out_of_range)
        return 0.0;
    if (outOfRange != nullptr)
        *outOfRange = true;

    // Out of range: too large unless the mantissa is zero or the exponent negative.
    const char* exponent = first;
    while (exponent != last && *exponent != 'e' && *exponent != 'E')
        ++exponent;
    double mantissa = 0.0;
    const auto mantissaRead = std::from_chars (first, exponent, mantissa, std::chars_format::fixed);
    // "1e-999" has mantissa 1 and a minus after the e, so it gives 0; "1e999" falls through to
    // infinity.
    if (mantissaRead.ec == std::errc() && (mantissa == 0.0 || (exponent + 1 < last && exponent[1] == '-')))
        return 0.0;
    if (mantissaRead.ec == std::errc::result_out_of_range && exponent == last)
    {
        // No exponent: too small when its whole part is all zeros ("0.000...1").
        const char* digit = first;
        while (digit != last && *digit == '0')
            ++digit;
        if (digit == last || *digit == '.')
            return 0.0;
    }
    const auto infinity = std::numeric_limits<double>::infinity();
    return negative ? -infinity : infinity;
}
