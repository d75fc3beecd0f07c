#pragma once

// Reads single members of a diagnostics report by name, as the tests need
// them: the first member `key` after the opening of object `object` (of the
// whole report when `object` is empty).

#include <string>

namespace vrel::test {

// The member's text: a number, true, false, null, or a string with its quotes;
// empty when it is not there.
inline std::string report_member(const std::string& json, const std::string& object, const std::string& key) {
    std::size_t at = object.empty() ? 0 : json.find("\"" + object + "\":{");
    if (at == std::string::npos) return "";
    at = json.find("\"" + key + "\":", at);
    if (at == std::string::npos) return "";
    at += key.size() + 3;
    if (json[at] == '"') return json.substr(at, json.find('"', at + 1) + 1 - at);
    return json.substr(at, json.find_first_of(",}\n", at) - at);
}

inline double report_number(const std::string& json, const std::string& object, const std::string& key) {
    const std::string text = report_member(json, object, key);
    return text.empty() || text == "null" ? -1.0 : std::stod(text);
}

}  // namespace vrel::test
