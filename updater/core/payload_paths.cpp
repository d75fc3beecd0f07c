/*
 * Decides which relative paths a release may contain and what mode each installed file must have.
 * payloadPath first rejects malformed paths. It then admits the fixed program, shader and project
 * lists and leaves every other path to authorizedRuntimePath.
 */
#include "core/payload_paths.hpp"

#include "core/runtime_policy.hpp"

namespace vrel_update {

const QStringList& nativeTargets() {
    static const QStringList targets{"bin/dorsac-kestavo", "bin/vrel-launcher", "bin/vrel-updater"};
    return targets;
}

const QSet<QString>& authoredShaders() {
    static const QSet<QString> shaders{"share/dorsac-kestavo/shaders/vulkan/raster.vert.spv",
                                       "share/dorsac-kestavo/shaders/vulkan/fullscreen.vert.spv",
                                       "share/dorsac-kestavo/shaders/vulkan/raster.frag.spv",
                                       "share/dorsac-kestavo/shaders/vulkan/compose.frag.spv",
                                       "share/dorsac-kestavo/shaders/vulkan/rt.comp.spv",
                                       "share/dorsac-kestavo/shaders/vulkan/temporal.comp.spv"};
    return shaders;
}

const QSet<QString>& projectFiles() {
    static const QSet<QString> files{"share/dorsac-kestavo/tools/import_assets.py",
                                     "share/dorsac-kestavo/tools/original-assets.json",
                                     "share/doc/dorsac-kestavo/README.md",
                                     "share/doc/dorsac-kestavo/docs/PROGRESS.md",
                                     "share/doc/dorsac-kestavo/docs/REVERSE_ENGINEERING.md",
                                     "share/doc/dorsac-kestavo/docs/ENGINE_ARCHITECTURE.md",
                                     "share/doc/dorsac-kestavo/docs/GRAPHICS_ROADMAP.md",
                                     "share/doc/dorsac-kestavo/docs/KNOWN_ISSUES.md",
                                     "share/doc/dorsac-kestavo/docs/FUNCTION_MAP.md"};
    return files;
}

bool payloadPath(const QString& path) {
    // Empty paths and paths longer than 512 characters are refused.
    if (path.isEmpty() || path.size() > 512) return false;
    if (path.startsWith('/')) return false;
    // Backslashes, colons and NUL characters are refused anywhere in the path.
    if (path.contains('\\') || path.contains(':') || path.contains(QChar(0))) return false;
    for (const QString& component : path.split('/')) {
        // Empty components reject "a//b" and a trailing slash. The leading-dot test rejects hidden
        // names as well as "." and "..".
        if (component.isEmpty() || component == "." || component == ".." || component.startsWith('.')) return false;
        for (QChar c : component)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    }
    if (nativeTargets().contains(path) || projectFiles().contains(path) || authoredShaders().contains(path))
        return true;
    // Well-formed paths outside the fixed lists are admitted only if authorizedRuntimePath accepts
    // them.
    return authorizedRuntimePath(path);
}

unsigned installedMode(const QString& path) {
    // Exactly these five paths are executable; for example, "tools/innoextract" gets 0755 and any
    // README.md gets 0644.
    static const QSet<QString> programs{"bin/dorsac-kestavo", "bin/vrel-launcher", "bin/vrel-updater",
                                        "tools/innoextract", "runtime/bin/python3"};
    return programs.contains(path) ? 0755u : 0644u;
}

}  // namespace vrel_update
