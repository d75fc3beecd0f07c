/*
 * Fills out the synthetic game's application directory. application_directory starts from the
 * runtime's files and adds the eight entries of installation_files, each built by its byte
 * function. It then adds numbered help pictures until there are application_file_count files,
 * sorts them by path and validates them. The help page and its file list get the same picture
 * list, so both name exactly the pictures written. check_application_directory also runs alone on
 * any list.
 */
#include "support/synthetic/application_directory.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>

#include "support/synthetic/application_png.hpp"

namespace vrel::test::synthetic {

namespace {

using HelpPictures = std::vector<std::string>;

std::string help_path(std::string_view name) {
    return std::string(application_help_folder) + "/" + std::string(name);
}

// Windows text, as the installation ships it.
Bytes crlf_text(std::string_view text) {
    // Each newline becomes a carriage return followed by a newline, so "a", newline, "b" comes out
    // as a, CR, LF, b. A carriage return already in the text is kept as it is.
    Bytes out;
    for (const char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
}

// The DOS header and message of a Windows program, and a note; nothing runs it.
Bytes program_stub(std::string_view note) {
    // The first 0x40 bytes are zero apart from the leading "MZ"; the message and the note follow
    // them.
    Bytes out(0x40, 0);
    out[0] = 'M';
    out[1] = 'Z';
    append(out, to_bytes("This program cannot be run in DOS mode.\r\r\n$"));
    append(out, to_bytes(note));
    return out;
}

Bytes main_program(const HelpPictures&) {
    return program_stub("Synthetic test double of the game's main program.");
}

Bytes uninstaller(const HelpPictures&) {
    return program_stub("Synthetic test double of the uninstaller.");
}

Bytes uninstall_log(const HelpPictures&) {
    return to_bytes("synthetic uninstall log\n");
}

Bytes readme(const HelpPictures&) {
    return crlf_text(
        "Kestavo\n\nThis directory is a synthetic test double of an installed copy of the game, written by the\n"
        "project's generator. It is not the game.\n");
}

Bytes licence(const HelpPictures&) {
    return crlf_text("Synthetic licence text of the test double.\n");
}

Bytes title_artwork(const HelpPictures&) {
    return write_png(named_picture(320, 60, "kestavo_title"));
}

Bytes help_page(const HelpPictures& pictures) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"tr\">\n<head><meta charset=\"utf-8\"><title>Kestavo Yardım</title></head>\n"
        "<body>\n<img src=\"" +
        help_path("kestavo_title.png") + "\" alt=\"Kestavo\">\n";
    // Pictures already carry the help folder prefix from help_path, so the page links them
    // relative to the top of the directory.
    for (const std::string& picture : pictures) html += "<p><img src=\"" + picture + "\" alt=\"\"></p>\n";
    return crlf_text(html + "</body>\n</html>\n");
}

Bytes help_file_list(const HelpPictures& pictures) {
    std::string xml = "<xml>\n <o:MainFile HRef=\"../Kestavo Yardım.htm\"/>\n <o:File HRef=\"kestavo_title.png\"/>\n";
    // The list sits inside the help folder, so each picture drops the folder name and its slash.
    // The offset counts bytes, which matches the folder name's UTF-8 bytes.
    for (const std::string& picture : pictures)
        xml += " <o:File HRef=\"" + picture.substr(application_help_folder.size() + 1) + "\"/>\n";
    return crlf_text(xml + " <o:File HRef=\"filelist.xml\"/>\n</xml>\n");
}

// Pairs a path with the function that writes its bytes. Only the help page and the file list use
// the picture list passed to every function.
struct InstallationFile {
    std::string_view path;
    Bytes (*bytes)(const HelpPictures&);
};

// The files an installation holds beside the runtime's; none has a name or an
// extension the runtime looks for, and the help folder is below the top folder
// that the runtime's catalog reads.
constexpr InstallationFile installation_files[] = {
    {"Kestavo.exe", main_program},
    {"unins000.exe", uninstaller},
    {"unins000.dat", uninstall_log},
    {"Oku Beni.txt", readme},
    {"Lisans.txt", licence},
    {"Kestavo Yardım.htm", help_page},
    {"Kestavo Yardım_files/kestavo_title.png", title_artwork},
    {"Kestavo Yardım_files/filelist.xml", help_file_list},
};

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 1;
        std::uint32_t code = lead;
        // The lead byte fixes the sequence length and its top payload bits: F0..F4 start four
        // bytes, E0 and above start three, and C2..DF start two. C0, C1 and the other bytes from
        // 80 up fail as a lead.
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0x80) {
            return false;
        }
        // Leads above F4 land in the three-byte branch and are refused here. A sequence cut off by
        // the end of the text is refused here too.
        if (lead > 0xF4 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Refusing C0 and C1 already excludes two-byte overlongs. For three bytes, E0 80 80
        // decodes to 0, which is below 0x800, so it fails.
        const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

// Empty when the path is one an installed directory and the launcher's
// catalog can both hold, else why not.
std::string path_fault(std::string_view path) {
    if (path.empty()) return "is empty";
    if (!valid_utf8(path)) return "is not UTF-8";
    for (const char c : path) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F) return "holds a control character";
        if (c == ':' || c == '\\') return "holds ':' or '\\'";
    }
    std::size_t start = 0;
    while (true) {
        // Components are split at each slash. A leading, trailing or doubled slash yields an empty
        // component and fails, as "a//b" does at its middle part.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return "has an empty, '.' or '..' component";
        if (end == path.size()) break;
        start = end + 1;
    }
    return {};
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_top_level_container(std::string_view path) {
    if (path.find('/') != std::string_view::npos) return false;
    const std::string name = lower_ascii(path);
    // Only a file in the top folder can be a container. The extension is matched without regard to
    // ASCII case, so "X.RVREL" counts.
    return name.ends_with(".rvrel") || name.ends_with(".wrs");
}

[[noreturn]] void fail(std::string_view path, std::string_view why) {
    throw std::runtime_error("synthetic application file '" + std::string(path) + "' " + std::string(why));
}

}  // namespace

std::vector<AppFile> application_directory(std::vector<AppFile> runtime_files) {
    // This is the runtime's files plus the eight installation files; everything left up to
    // application_file_count becomes help pictures.
    const std::size_t fixed = runtime_files.size() + std::size(installation_files);
    if (fixed > application_file_count)
        throw std::runtime_error("the synthetic runtime has " + std::to_string(runtime_files.size()) +
                                 " files, too many for an application directory of " +
                                 std::to_string(application_file_count));
    HelpPictures pictures;
    for (std::size_t i = 1; i <= application_file_count - fixed; ++i) {
        char name[16];
        // Pictures are numbered from 1 with three digits. For example, 40 runtime files leave 73 -
        // 48 = 25 pictures, image001.png to image025.png.
        std::snprintf(name, sizeof name, "image%03zu.png", i);
        pictures.push_back(help_path(name));
    }

    std::vector<AppFile> files = std::move(runtime_files);
    std::set<std::string> taken;
    // taken holds only the runtime paths, which are the names the added files must not reuse.
    for (const AppFile& file : files) taken.insert(file.path);
    for (const InstallationFile& extra : installation_files) {
        if (taken.contains(std::string(extra.path))) fail(extra.path, "is both a runtime and an installation file");
        files.push_back({std::string(extra.path), extra.bytes(pictures)});
    }
    for (const std::string& picture : pictures) {
        if (taken.contains(picture)) fail(picture, "is both a runtime file and a help picture");
        files.push_back({picture, write_png(named_picture(48, 32, picture))});
    }
    // Sorting by path gives the order the header promises.
    std::sort(files.begin(), files.end(), [](const AppFile& a, const AppFile& b) { return a.path < b.path; });
    // Running the check here means a runtime list with a bad or duplicate path throws before
    // anything is returned.
    check_application_directory(files);
    return files;
}

void check_application_directory(const std::vector<AppFile>& files) {
    if (files.size() != application_file_count)
        throw std::runtime_error("the synthetic application directory has " + std::to_string(files.size()) +
                                 " files instead of " + std::to_string(application_file_count));
    std::set<std::string_view> paths;
    for (const AppFile& file : files) {
        if (const std::string fault = path_fault(file.path); !fault.empty()) fail(file.path, fault);
        if (!paths.insert(file.path).second) fail(file.path, "is listed twice");
        if (is_top_level_container(file.path) && file.bytes.size() < 4)
            fail(file.path, "is a container shorter than 4 bytes");
    }
    // A path that is a prefix folder of another cannot be a file as well.
    for (const std::string_view path : paths) {
        const std::string folder = std::string(path) + "/";
        const auto inside = paths.lower_bound(folder);
        // lower_bound finds the first path not below "p/". If that path starts with "p/", some
        // file lies inside p, so p cannot also be a file. For "a" and "a/b", the search finds
        // "a/b".
        if (inside != paths.end() && inside->starts_with(folder)) fail(path, "is a file and a folder");
    }
    if (!paths.contains(application_main_program)) fail(application_main_program, "is missing");
}

}  // namespace vrel::test::synthetic
