// The C++ image of the lighting block matches the std140 layout a shader compiler gives it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <regex>
#include <string>

#include "rendering/source_lighting.hpp"

namespace vrel::rendering {
namespace {

// Runs the validator's reflection and returns "name" -> offset, plus the block size under "".
std::map<std::string, long> reflect(std::string& output) {
    // The paths are wrapped in single quotes so a path with spaces stays one shell word, the
    // compiled module is discarded to /dev/null so only the printed text matters, and 2>&1 folds
    // the validator's error messages into the same stream so a failure shows up in the assertion
    // output.
    const std::string command =
        std::string("'") + VREL_GLSLANG_VALIDATOR + "' -V -q -o /dev/null '" + VREL_LIGHTING_BLOCK_SHADER + "' 2>&1";
    // A failed popen returns an empty map, so the test stops at its first assertion on the block
    // size.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
    std::map<std::string, long> offsets;
    // Captures dotted member names such as lights.diffuse; the name may hold only letters and
    // dots, so a name with digits or brackets is not picked up.
    const std::regex member(R"(^VrelSourceLighting\.([A-Za-z.]+): offset (\d+))");
    // The block line's own offset may be -1 and is ignored; only its size is kept, under the empty
    // key.
    const std::regex block(R"(^VrelSourceLighting: offset -?\d+, type \w+, size (\d+))");
    std::smatch match;
    std::size_t start = 0;
    // Walks the text one line at a time; a last line without a trailing '\n' is still read because
    // find returns npos and substr takes the rest.
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        const std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A name seen twice keeps the offset from its later line.
        if (std::regex_search(line, match, member)) offsets[match[1]] = std::stol(match[2]);
        if (std::regex_search(line, match, block)) offsets[""] = std::stol(match[1]);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return offsets;
}

TEST(LightingBlock, MatchesTheShaderCompilersStd140Layout) {
    std::string output;
    const std::map<std::string, long> offsets = reflect(output);
    // ASSERT rather than EXPECT, so a missing size ends the test before at("") could throw; the
    // whole validator output is printed to show why.
    ASSERT_EQ(offsets.count(""), 1u) << output;
    // Pins the block at 1152 bytes, then requires the C++ struct to have exactly that size.
    EXPECT_EQ(offsets.at(""), 1152);
    EXPECT_EQ(static_cast<long>(sizeof(SourceLightingUniforms)), offsets.at(""));
    // The lights.* entries are compared with offsets inside a single VrelSourceLight, so the
    // reflection is expected to report them relative to one array element.
    const std::map<std::string, long> expected{
        {"lights.diffuse", offsetof(VrelSourceLight, diffuse)},
        {"lights.specular", offsetof(VrelSourceLight, specular)},
        {"lights.ambient", offsetof(VrelSourceLight, ambient)},
        {"lights.positionRange", offsetof(VrelSourceLight, positionRange)},
        {"lights.directionType", offsetof(VrelSourceLight, directionType)},
        {"lights.attenuationFalloff", offsetof(VrelSourceLight, attenuationFalloff)},
        {"lights.coneEnabled", offsetof(VrelSourceLight, coneEnabled)},
        {"worldToView", offsetof(SourceLightingUniforms, worldToView)},
        {"viewPosition", offsetof(SourceLightingUniforms, viewPosition)},
        {"globalAmbient", offsetof(SourceLightingUniforms, globalAmbient)},
        {"fogColor", offsetof(SourceLightingUniforms, fogColor)},
        {"fogParams", offsetof(SourceLightingUniforms, fogParams)},
        {"diffuse", offsetof(SourceLightingUniforms, diffuse)},
        {"ambient", offsetof(SourceLightingUniforms, ambient)},
        {"specular", offsetof(SourceLightingUniforms, specular)},
        {"emissive", offsetof(SourceLightingUniforms, emissive)},
        {"materialParams", offsetof(SourceLightingUniforms, materialParams)},
        {"controls", offsetof(SourceLightingUniforms, controls)},
        {"status", offsetof(SourceLightingUniforms, status)},
        {"options", offsetof(SourceLightingUniforms, options)},
    };
    // Each expected name must be present exactly once before its offset is compared; a missing
    // name ends the test with the full output.
    for (const auto& [name, offset] : expected) {
        ASSERT_EQ(offsets.count(name), 1u) << name << "\n" << output;
        EXPECT_EQ(offsets.at(name), offset) << name;
    }
    // The array stride is not parsed into the map, so it is checked as raw text: each light
    // element must step 112 bytes.
    EXPECT_NE(output.find("topLevelArrayStride 112"), std::string::npos) << output;
}

}  // namespace
}  // namespace vrel::rendering
