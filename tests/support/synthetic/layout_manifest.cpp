/*
 * Builds the JSON texts for an application directory. file_entries turns each file into an object
 * with its path under "app/", its byte size and its SHA-256 hex digest, kept in input order. That
 * list is wrapped either as a schema 2 directory manifest or as the schema 1 catalog. Every string
 * value goes through json_string, so the output depends only on the inputs. The manifest refuses a
 * source path that clean_absolute rejects before any text is built.
 */
#include "support/synthetic/layout_manifest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace vrel::test::synthetic {

namespace {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<std::uint8_t>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string file_entries(const std::vector<AppFile>& application) {
    std::string out = "[";
    for (std::size_t i = 0; i < application.size(); ++i) {
        const AppFile& file = application[i];
        // The first entry opens on a new indented line without a comma. An empty list gives "[", a
        // newline and "  ]".
        out += i == 0 ? "\n    " : ",\n    ";
        out += "{\"path\": " + json_string("app/" + file.path) + ", \"size\": " + std::to_string(file.bytes.size()) +
               ", \"sha256\": \"" + sha256_hex(file.bytes) + "\"}";
    }
    return out + "\n  ]";
}

// Accepts "/" alone or a path that starts with '/' and has no trailing slash. Every component must
// be non-empty and neither "." nor "..", and no byte may be a control byte or 0x7F. So "/a/b"
// passes, while "/a//b", "/a/./b" and "/a/" fail.
bool clean_absolute(std::string_view path) {
    if (!path.starts_with('/')) return false;
    if (path == "/") return true;
    if (path.ends_with('/')) return false;
    // The last component ends where find returns npos, clamped to size(). That makes start
    // size()+1, which ends the loop.
    for (std::size_t start = 1; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    for (const char c : path)
        if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

std::string sha256_hex(const Bytes& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // Each digest byte becomes two characters, high nibble first, so the 32-byte SHA-256 digest
    // becomes 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0F];
    }
    return out;
}

std::string directory_manifest_json(const std::vector<AppFile>& application, std::string_view source_path) {
    if (!clean_absolute(source_path))
        throw std::invalid_argument("a directory import's source must be an absolute, clean path: " +
                                    std::string(source_path));
    return "{\n  \"schema_version\": 2,\n  \"source\": {\"kind\": \"directory\", \"path\": " +
           json_string(source_path) + "},\n  \"files\": " + file_entries(application) + "\n}\n";
}

std::string catalog_json(const std::vector<AppFile>& application) {
    return "{\n  \"schema_version\": 1,\n"
           "  \"synthetic\": \"SYNTHETIC TEST CATALOG: the files of the project's synthetic game, not of the real "
           "game; validating a directory import of the real game needs a build with the real catalog\",\n"
           "  \"reference\": {\"installer_sha256\": \"" +
           std::string(64, '0') +
           "\", \"inno_data_version\": \"synthetic\"},\n  \"files\": " + file_entries(application) + "\n}\n";
}

}  // namespace vrel::test::synthetic
