/*
 * Converts the engine's Var numbers to and from text and builds the mm:ss.ttt race-time string.
 * Printing and reading both narrow through single precision. source_time_text builds its parts
 * with source_str_for_num, so a time text is rounded the same way as any other printed number.
 */
#include "game/race_text.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace vrel::game {

using physics::Var;

std::string source_str_for_num(Var value) {
    char buffer[32];
    const std::int32_t raw = value.raw();
    // Raw values with no fraction bits print exactly, so -2048 gives "-2", while raw 1536 falls
    // through and prints "1.500".
    if ((raw & 1023) == 0) {
        std::snprintf(buffer, sizeof buffer, "%d", raw / 1024);
        return buffer;
    }
    // The engine narrows to single precision before scaling, so large values lose low bits here.
    const float single = static_cast<float>(raw) * (1.0f / 1024.0f);
    const double magnitude = std::fabs(static_cast<double>(single));
    // Rounding the magnitude takes halves away from zero for both signs, and the sign comes from
    // the narrowed value.
    const auto thousandths = static_cast<long long>(magnitude * 1000.0 + 0.5);
    std::snprintf(buffer, sizeof buffer, "%s%lld.%03lld", single < 0.0f ? "-" : "", thousandths / 1000,
                  thousandths % 1000);
    return buffer;
}

Var source_str_to_num(const char* text) {
    const double read = std::strtod(text, nullptr);
    const double scaled = static_cast<double>(static_cast<float>(read)) * 1024.0;
    if (!std::isfinite(scaled) || scaled < -2147483648.0 || scaled > 2147483647.0) {
        throw std::out_of_range("Original var conversion exceeds supported signed range");
    }
    return Var(static_cast<std::int32_t>(std::trunc(scaled)));
}

Var source_time_roundtrip(Var value) {
    return source_str_to_num(source_str_for_num(value).c_str());
}

void source_time_text(std::string& out, Var ticks, std::string_view prefix) {
    // Whole minutes and seconds keep their fraction bits cleared toward zero.
    const std::int64_t seconds = static_cast<std::int64_t>(ticks.raw()) * 1024 / 16384;
    // Seconds are ticks divided by 16, and minutes are seconds divided by 60. For raw ticks
    // 1024000, seconds are 64000 and whole minutes are 1024, leaving 2560: 2048 whole seconds and
    // a fraction of 512.
    const std::int64_t minutes = seconds * 1024 / 61440;
    const std::int64_t whole_minutes = minutes / 1024 * 1024;
    const std::int64_t remaining = seconds - whole_minutes * 60;
    const std::int64_t whole_seconds = remaining / 1024 * 1024;
    const std::int64_t fraction = remaining - whole_seconds;

    std::string thousandths = source_str_for_num(Var(static_cast<std::int32_t>(fraction)));
    // Drops the leading "0.". A zero fraction prints "0", which leaves an empty string that is
    // padded to "000".
    thousandths.erase(0, 2);
    if (thousandths.size() < 3) thousandths.append(3 - thousandths.size(), '0');

    // The prefix may view out's own characters, so it is moved into place
    // within out rather than read after out has changed.
    const char* begin = out.data();
    const std::less_equal<const char*> at_or_before;
    // std::less_equal gives a total order even for pointers into unrelated buffers, so this
    // overlap test is defined.
    if (at_or_before(begin, prefix.data()) && at_or_before(prefix.data(), begin + out.size())) {
        const auto offset = static_cast<std::size_t>(prefix.data() - begin);
        const std::size_t length = prefix.size();
        out.erase(0, offset);
        out.resize(length);
    } else {
        out.assign(prefix);
    }
    // Pads to two digits below 10 whole minutes (raw 10240); the example above yields "01:02.500".
    if (whole_minutes <= 10239) out.push_back('0');
    out += source_str_for_num(Var(static_cast<std::int32_t>(whole_minutes)));
    out += whole_seconds <= 10239 ? ":0" : ":";
    out += source_str_for_num(Var(static_cast<std::int32_t>(whole_seconds)));
    out.push_back('.');
    out += thousandths;
}

}  // namespace vrel::game
