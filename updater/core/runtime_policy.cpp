/*
 * Decides whether a path inside a packaged runtime is permitted, using a policy parsed once from
 * the embedded JSON text. parsePolicy checks every list and throws through requirePolicy on a
 * malformed, duplicate or unsafe entry. Plugins, Python modules for each minor version and a few
 * fixed tool paths all become one set of exact paths. Library bases and license names stay as
 * sorted lists that are searched by binary search. authorizedRuntimePath accepts a path that is an
 * exact path, a versioned shared library under lib/, or a license file.
 */
#include "core/runtime_policy.hpp"

#include "core/support.hpp"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace vrel_update {
namespace runtime_policy_detail {
namespace {

// Plain ASCII ranges, so non-ASCII letters are refused even where QChar would count them as
// letters.
bool asciiLetter(QChar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool asciiDigit(QChar c) {
    return c >= '0' && c <= '9';
}

// No dots are allowed, so only top-level module names pass, up to 96 characters.
bool pythonModuleName(const QString& name) {
    if (name.isEmpty() || name.size() > 96) return false;
    if (!asciiLetter(name.front()) && name.front() != '_') return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) { return asciiLetter(c) || asciiDigit(c) || c == '_'; });
}

// Accepts only "plugins/<dir>/lib<name>.so", with the directory read from offset 8, just past
// "plugins/". Example: "plugins/platforms/libqxcb.so" gives slash 17, directory "platforms" and
// inner name "qxcb". A nested file part keeps its slash, so safeComponent refuses it.
void addPlugin(Policy& policy, const QString& entry) {
    requirePolicy(entry.startsWith("plugins/") && entry.size() <= 208);
    const qsizetype slash = entry.indexOf('/', 8);
    requirePolicy(slash >= 8);
    requirePolicy(safeComponent(QStringView(entry).mid(8, slash - 8), 96));
    const QString file = entry.mid(slash + 1);
    // A size of at least 6 keeps the inner length size - 6 from going negative. "lib.so" leaves an
    // empty name, which safeComponent then refuses.
    requirePolicy(file.size() <= 96 && file.startsWith("lib") && file.endsWith(".so") && file.size() >= 6);
    requirePolicy(safeComponent(QStringView(file).mid(3, file.size() - 6), 90));
    policy.exactPaths.insert(entry);
}

// The text after ".so": empty, or 1 to 4 groups of '.' and 1 to 4 ASCII digits.
bool versionSuffix(QStringView suffix) {
    if (suffix.isEmpty()) return true;
    if (suffix.front() != '.') return false;
    // Example: ".6.2.1" splits into "6", "2" and "1". "..6" yields an empty first group and fails.
    const QList<QStringView> groups = suffix.mid(1).split('.');
    if (groups.size() > 4) return false;
    for (QStringView group : groups) {
        if (group.isEmpty() || group.size() > 4) return false;
        if (!std::all_of(group.begin(), group.end(), asciiDigit)) return false;
    }
    return true;
}

// name drops "lib/", so name.mid(3) skips the file's own "lib". The first ".so" at or after 3
// splits base from suffix, which is why no base may contain ".so". Example: "lib/libz.so.1" gives
// name "libz.so.1", so 4, base "z" and suffix ".1".
bool libraryPath(const QString& path, const Policy& policy) {
    if (!path.startsWith("lib/lib")) return false;
    const QStringView name = QStringView(path).mid(4);
    if (name.size() > 96) return false;
    const qsizetype so = name.indexOf(u".so", 3);
    if (so < 0) return false;
    return contains(policy.libraryBases, name.mid(3, so - 3)) && versionSuffix(name.mid(so + 3));
}

}  // namespace

void requirePolicy(bool condition) {
    require(condition, "Invalid embedded runtime policy");
}

// The first character must be a letter or digit, so a component can never be "." or "..", nor
// start with a dot or dash.
bool safeComponent(QStringView text, qsizetype maximum) {
    if (text.isEmpty() || text.size() > maximum) return false;
    if (!asciiLetter(text.front()) && !asciiDigit(text.front())) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return asciiLetter(c) || asciiDigit(c) || c == '+' || c == '-' || c == '.' || c == '_';
    });
}

// Binary search, so the list must be sorted in the same case-sensitive order that stringArray
// produces.
bool contains(const QList<QString>& sorted, QStringView text) {
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), text, [](const QString& entry, QStringView value) {
        return QStringView(entry).compare(value, Qt::CaseSensitive) < 0;
    });
    return it != sorted.end() && QStringView(*it) == text;
}

// Sorting first lets the duplicate check compare only neighbours. The result is in the order that
// contains needs.
QList<QString> stringArray(const QJsonObject& object, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    requirePolicy(value.isArray());
    QList<QString> strings;
    for (const QJsonValue& element : value.toArray()) {
        requirePolicy(element.isString());
        strings.append(element.toString());
    }
    std::sort(strings.begin(), strings.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    for (qsizetype i = 1; i < strings.size(); ++i) requirePolicy(strings[i] != strings[i - 1]);
    return strings;
}

// The component after the prefix is 1 to 96 lowercase letters, digits, '+', '-' or '.', and may
// not contain "..". The remainder must equal a listed name exactly, so deeper subdirectories never
// match.
bool licensePath(QStringView path, const QList<QString>& licenseNames) {
    const QStringView prefix = u"share/licenses/dorsac-kestavo/";
    if (!path.startsWith(prefix)) return false;
    const QStringView rest = path.mid(prefix.size());
    const qsizetype slash = rest.indexOf('/');
    if (slash < 1 || slash > 96) return false;
    const QStringView component = rest.left(slash);
    const QChar first = component.front();
    if (!(first >= 'a' && first <= 'z') && !asciiDigit(first)) return false;
    const bool allowed = std::all_of(component.begin(), component.end(), [](QChar c) {
        return (c >= 'a' && c <= 'z') || asciiDigit(c) || c == '+' || c == '-' || c == '.';
    });
    if (!allowed || component.contains(u"..")) return false;
    return contains(licenseNames, rest.mid(slash + 1));
}

Policy parsePolicy() {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(VREL_RUNTIME_POLICY_JSON), &error);
    requirePolicy(error.error == QJsonParseError::NoError && document.isObject());
    const QJsonObject json = document.object();
    const QJsonValue schema = json.value("schema_version");
    requirePolicy(schema.isDouble() && schema.toDouble() == 1.0);

    Policy policy;
    policy.libraryBases = stringArray(json, "library_bases");
    for (const QString& base : policy.libraryBases)
        requirePolicy(safeComponent(base, 90) && !base.startsWith("lib") && !base.contains(".so"));
    policy.licenseNames = stringArray(json, "license_names");
    for (const QString& name : policy.licenseNames) requirePolicy(safeComponent(name, 96));
    for (const QString& plugin : stringArray(json, "plugins")) addPlugin(policy, plugin);
    const QList<QString> modules = stringArray(json, "python_modules");
    for (const QString& module : modules) requirePolicy(pythonModuleName(module));

    // Example: minor 12 with module "math" adds "runtime/lib/python312.zip" and two lib-dynload
    // paths under "python3.12", ending in "math.so" and "math.cpython-312-x86_64-linux-gnu.so".
    const QJsonValue minors = json.value("python_minors");
    requirePolicy(minors.isArray());
    QSet<int> seen;
    for (const QJsonValue& element : minors.toArray()) {
        const double value = element.toDouble(0.0);
        requirePolicy(element.isDouble() && std::floor(value) == value && value >= 11 && value <= 14);
        const int minor = int(value);
        requirePolicy(!seen.contains(minor));
        seen.insert(minor);
        const QString m = QString::number(minor);
        policy.exactPaths.insert("runtime/lib/python3" + m + ".zip");
        for (const QString& module : modules) {
            const QString dir = "runtime/lib/python3." + m + "/lib-dynload/";
            policy.exactPaths.insert(dir + module + ".so");
            policy.exactPaths.insert(dir + module + ".cpython-3" + m + "-x86_64-linux-gnu.so");
        }
    }
    for (const char* path :
         {"tools/innoextract", "runtime/bin/python3", "bin/qt.conf", "share/dorsac-kestavo/runtime-manifest.json"})
        policy.exactPaths.insert(QString::fromLatin1(path));
    return policy;
}

}  // namespace runtime_policy_detail

// A throwing static initialiser leaves the static uninitialised, so a bad policy throws on every
// call rather than once.
bool authorizedRuntimePath(const QString& path) {
    using namespace runtime_policy_detail;
    static const Policy policy = parsePolicy();
    if (path.isEmpty() || path.size() > 512) return false;
    if (policy.exactPaths.contains(path)) return true;
    if (libraryPath(path, policy)) return true;
    return licensePath(path, policy.licenseNames);
}

}  // namespace vrel_update
