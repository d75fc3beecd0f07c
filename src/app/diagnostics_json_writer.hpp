#pragma once

// The small JSON writer of the runtime's own documents: members one a line,
// numbers in their shortest round-trip form, every string valid JSON.
// Internal to the report and capability-document writers.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vrel::diagnostics_detail {

enum class Last { no, yes };

class RuntimeDiagnosticsJSON {
public:
    explicit RuntimeDiagnosticsJSON(std::FILE* stream) : stream_(stream) {}

    // Raw bytes; throws std::system_error on a short write.
    void write(std::string_view bytes);
    void value(std::string_view text);
    void value(std::uint64_t number);
    void value(std::uint32_t number);
    void value(std::int32_t number);
    void value(float number);
    void value(double number);
    void value(bool flag) { write(flag ? "true" : "false"); }

    void key(std::string_view name);
    // ",\n" after a member, "\n" after the last one.
    void end(Last last) { write(last == Last::yes ? "\n" : ",\n"); }

    template <typename T>
    void field(std::string_view name, T v, Last last = Last::no) {
        key(name);
        value(v);
        end(last);
    }
    void field(std::string_view name, const std::string& text, Last last = Last::no) {
        field(name, std::string_view(text), last);
    }
    void field(std::string_view name, const char* text, Last last = Last::no) {
        field(name, std::string_view(text), last);
    }
    // null for an empty text.
    void nullable_field(std::string_view name, std::string_view text, Last last = Last::no);
    // "name":{ and a newline.
    void open_object(std::string_view name) {
        key(name);
        write("{\n");
    }
    void close_object(Last last) {
        write("}");
        end(last);
    }

private:
    std::FILE* stream_;
};

}  // namespace vrel::diagnostics_detail
