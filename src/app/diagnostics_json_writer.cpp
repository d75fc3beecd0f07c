/*
 * Implements the output side of RuntimeDiagnosticsJSON. Every token reaches the stream through
 * write, which reports a short write as an error. The value overloads escape text or format
 * numbers, and key and nullable_field are built from them.
 */
#include "app/diagnostics_json_writer.hpp"

#include "assets/json_text.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace vrel::diagnostics_detail {

namespace {

[[noreturn]] void format_failure(std::errc error) {
    throw std::system_error(std::make_error_code(error), "cannot format runtime diagnostics number");
}

// Non-finite floats are refused because JSON has no form for them. to_chars without a format gives
// the shortest text that reads back to the same value, and 64 bytes hold any such result.
template <typename T>
std::string number_text(T number) {
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(number)) throw std::runtime_error("non-finite number in runtime diagnostics");
    }
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    if (error != std::errc()) format_failure(error);
    return std::string(buffer, end);
}

}  // namespace

void RuntimeDiagnosticsJSON::write(std::string_view bytes) {
    // errno is cleared first so the thrown error carries what fwrite set, or EIO when fwrite left
    // it at zero.
    errno = 0;
    if (bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size())
        throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), "cannot write runtime diagnostics");
}

void RuntimeDiagnosticsJSON::value(std::string_view text) {
    std::string out;
    assets::append_json_text(out, text);
    write(out);
}

void RuntimeDiagnosticsJSON::value(std::uint64_t number) {
    write(number_text(number));
}
void RuntimeDiagnosticsJSON::value(std::uint32_t number) {
    write(number_text(number));
}
void RuntimeDiagnosticsJSON::value(std::int32_t number) {
    write(number_text(number));
}
void RuntimeDiagnosticsJSON::value(float number) {
    write(number_text(number));
}
void RuntimeDiagnosticsJSON::value(double number) {
    write(number_text(number));
}

void RuntimeDiagnosticsJSON::key(std::string_view name) {
    value(name);
    write(":");
}

// Writes null instead of an empty string when the text is empty.
void RuntimeDiagnosticsJSON::nullable_field(std::string_view name, std::string_view text, Last last) {
    key(name);
    if (text.empty())
        write("null");
    else
        value(text);
    end(last);
}

}  // namespace vrel::diagnostics_detail
