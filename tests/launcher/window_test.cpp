/*
 * Tests the launcher window by building a real Launcher and inspecting its widgets, properties and
 * the files it writes. For each test the fixture starts the shared Qt application and hands a
 * fresh temporary home to use_private_user_dirs before any window exists. open() may first write a
 * configuration file, then constructs the window. Widgets are found by accessible name, which ties
 * these tests to the labels a screen reader sees. Two helpers stand alone: execArguments re-splits
 * a desktop entry's Exec value so the shortcut tests can round-trip paths, and visibleTexts
 * flattens every readable string so the English and Turkish windows can be compared pair by pair.
 */
#include "core/launcher_config.hpp"
#include "core/launcher_window.hpp"
#include "core/quality_controls.hpp"

#include "qt_application.hpp"
#include "support/temp_dir.hpp"
#include "test_paths.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using vrel::test::read_file;
using vrel::test::TempDir;
using vrel::test::write_file;

namespace {

using vrel::test::launcher::q;

// Google Test builds a new fixture for every test, so each test gets its own home directory and no
// state carries over between tests.
class Window : public testing::Test {
protected:
    // The application must exist before any widget is built, and the user directories must point
    // at home before open(), because the defaults checked below resolve under home/data.
    void SetUp() override {
        vrel::test::launcher::application();
        vrel::test::launcher::use_private_user_dirs(home.path());
    }
    // An empty string writes no file, so the launcher starts from its defaults. Any other text is
    // written verbatim, even when it is not valid JSON. The caller owns the returned window.
    std::unique_ptr<Launcher> open(const std::string& config = "") {
        if (!config.empty()) write_file(configPath().toStdString(), config);
        auto window = std::make_unique<Launcher>(true);
        // Failures of these tests are logged and stored, never shown in a box.
        window->setProperty("integrationRoot", q(home.path()));
        return window;
    }
    // Walks every descendant of the window and returns the first one of type T whose accessible
    // name matches exactly. On a miss it records a non-fatal failure and returns nullptr, so the
    // test keeps running and later checks can still report.
    template <typename T>
    static T* named(const Launcher& window, const QString& accessibleName) {
        for (T* widget : window.findChildren<T*>())
            if (widget->accessibleName() == accessibleName) return widget;
        ADD_FAILURE() << "no widget named " << accessibleName.toStdString();
        return nullptr;
    }
    // The whole operation log as plain text, one paragraph per line, as the tests below split it.
    static QString log(const Launcher& window) {
        return named<QPlainTextEdit>(window, "Real operation log")->toPlainText();
    }
    // An unset property reads back as an empty string, so "" means no error has been recorded.
    static QString error(const Launcher& window) { return window.property("operationError").toString(); }
    TempDir home{"window"};
};

// These are the values a launcher shows with no configuration file at all.
TEST_F(Window, DefaultsAppearInTheControls) {
    const auto window = open();
    EXPECT_EQ(window->windowTitle(), "Dorsac Kestavo • Native Launcher");
    EXPECT_EQ(named<QTabWidget>(*window, "Launcher sections")->count(), 5);
    EXPECT_EQ(named<QSpinBox>(*window, "Window width")->value(), 1280);
    EXPECT_EQ(named<QSpinBox>(*window, "Window height")->value(), 720);
    EXPECT_EQ(named<QSpinBox>(*window, "Frame limit (0 = unlimited)")->value(), 60);
    EXPECT_TRUE(named<QCheckBox>(*window, "VSync (driver/context permitting)")->isChecked());
    EXPECT_TRUE(named<QCheckBox>(*window, "Prefer activated managed native version")->isChecked());
    EXPECT_EQ(named<QLineEdit>(*window, "Managed asset root")->text(), q(home / "data/dorsac-kestavo"));
    EXPECT_EQ(named<QLineEdit>(*window, "Native versioned install root")->text(),
              q(home / "data/dorsac-kestavo/native"));
    EXPECT_EQ(named<QComboBox>(*window, "Release channel")->currentData().toString(), "stable");
    EXPECT_EQ(window->findChild<QLabel*>()->parent() != nullptr, true);
    // With nothing recorded and no versions directory, the history box holds only its heading
    // line.
    EXPECT_EQ(named<QPlainTextEdit>(*window, "Update history and installed versions")->toPlainText(),
              "Local version directories (not a signature audit):");
    EXPECT_TRUE(log(*window).isEmpty());
}

// The JSON object is cut off after its first member, so it fails to parse. The log holds exactly
// this one line, and the width keeps its default of 1280 rather than 800.
TEST_F(Window, CorruptConfigurationIsTheFirstLogLineAndDefaultsStand) {
    const auto window = open("{\"width\": 800,");
    EXPECT_EQ(log(*window), "Invalid configuration JSON; not overwritten automatically.");
    EXPECT_EQ(named<QSpinBox>(*window, "Window width")->value(), 1280);
}

// A string where a number belongs is not an error: the width spin box shows 320. Saving writes
// that value, keeps the unknown "custom" object untouched, and adds a graphics preset of
// "original".
TEST_F(Window, MistypedWidthIsClampedAndSavedClamped) {
    const auto window = open(R"({"width": "wide", "custom": {"kept": true}})");
    EXPECT_EQ(named<QSpinBox>(*window, "Window width")->value(), 320);
    ASSERT_TRUE(window->saveSettings(true));
    const QJsonObject saved =
        QJsonDocument::fromJson(QByteArray::fromStdString(read_file(configPath().toStdString()))).object();
    EXPECT_EQ(saved.value(u"width").toInt(), 320);
    EXPECT_EQ(saved.value(u"custom").toObject().value(u"kept").toBool(), true);
    EXPECT_EQ(saved.value(u"graphics").toObject().value(u"preset").toString(), "original");
}

// A relative managed root makes saving fail, with no file written and the error in operationError.
// An empty native root also fails. Once both roots are absolute, "a/../managed/" is stored as
// home/managed, with the ".." folded away and the trailing slash dropped.
TEST_F(Window, SavingRefusesRelativeRootsAndCleansAbsoluteOnes) {
    const auto window = open();
    named<QLineEdit>(*window, "Managed asset root")->setText("relative/root");
    EXPECT_FALSE(window->saveSettings(true));
    EXPECT_FALSE(fs::exists(configPath().toStdString()));
    EXPECT_EQ(window->property("operationError").toString(),
              "Managed asset and native update roots must be absolute paths.");
    named<QLineEdit>(*window, "Managed asset root")->setText(q(home / "a/../managed/"));
    named<QLineEdit>(*window, "Native versioned install root")->setText("");
    EXPECT_FALSE(window->saveSettings(true));
    named<QLineEdit>(*window, "Native versioned install root")->setText(q(home / "native"));
    ASSERT_TRUE(window->saveSettings(true));
    EXPECT_EQ(window->configuration().value(u"managed_root").toString(), q(home / "managed"));
}

// isEnabledTo checks enablement relative to the window, so it works on a window that was never
// shown. Index 0 enables the installer field and index 1 enables the directory field, one at a
// time.
TEST_F(Window, ImportSourceSwitchesBetweenTheTwoFields) {
    const auto window = open();
    auto* source = window->findChild<QComboBox*>("importSource");
    auto* directory = window->findChild<QLineEdit*>("originalDirectory");
    QLineEdit* installer = named<QLineEdit>(*window, "Original installer");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(directory, nullptr);
    EXPECT_TRUE(installer->isEnabledTo(window.get()));
    EXPECT_FALSE(directory->isEnabledTo(window.get()));
    source->setCurrentIndex(1);
    EXPECT_FALSE(installer->isEnabledTo(window.get()));
    EXPECT_TRUE(directory->isEnabledTo(window.get()));
    source->setCurrentIndex(0);
    EXPECT_TRUE(installer->isEnabledTo(window.get()));
}

// failure() stores the message exactly as given, whitespace included, while the log line ends with
// the trimmed text. Going busy from idle clears the error, disables the tabs and the four action
// buttons, and enables Cancel. A maximum of 0 puts the progress bar into Qt's busy mode. Calling
// setBusy(true) again while already busy leaves the error alone. Leaving busy restores the
// controls and shows the bar full at 1 of 1.
TEST_F(Window, BusySwitchLocksTheWindowAndKeepsTheFirstError) {
    const auto window = open();
    window->failure("  earlier failure \n", false);
    EXPECT_EQ(window->property("operationError").toString(), "  earlier failure \n");
    EXPECT_TRUE(log(*window).endsWith("earlier failure"));
    window->setBusy(true);
    EXPECT_EQ(window->property("operationError").toString(), "");
    EXPECT_TRUE(window->property("busy").toBool());
    EXPECT_FALSE(named<QTabWidget>(*window, "Launcher sections")->isEnabled());
    for (const char* name : {"Save settings", "Import and validate", "Check signed release", "Launch native game"})
        EXPECT_FALSE(named<QPushButton>(*window, name)->isEnabled()) << name;
    EXPECT_TRUE(named<QPushButton>(*window, "Cancel operation")->isEnabled());
    auto* bar = named<QProgressBar>(*window, "Operation busy indicator");
    EXPECT_EQ(bar->maximum(), 0);
    window->setProperty("operationError", "during");
    window->setBusy(true);  // already busy: the error stays
    EXPECT_EQ(window->property("operationError").toString(), "during");
    window->setBusy(false);
    EXPECT_TRUE(named<QTabWidget>(*window, "Launcher sections")->isEnabled());
    EXPECT_TRUE(named<QPushButton>(*window, "Save settings")->isEnabled());
    EXPECT_FALSE(named<QPushButton>(*window, "Cancel operation")->isEnabled());
    EXPECT_EQ(bar->maximum(), 1);
    EXPECT_EQ(bar->value(), 1);
}

// The 50 ms timer fires inside the modal box's own event loop, so it can read the text and accept
// the box. close() then returns false. Once the window is idle, close() succeeds.
TEST_F(Window, ClosingIsRefusedWhileBusy) {
    const auto window = open();
    window->show();
    window->setBusy(true);
    bool boxShown = false;
    QTimer::singleShot(50, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxShown = box->text() == "Cancel the operation and wait for it to finish before closing.";
            box->accept();
        }
    });
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(boxShown);
    window->setBusy(false);
    EXPECT_TRUE(window->close());
}

// Any edit to the game path, even inserting one character, empties the stored capabilities and
// resets the capabilities label.
TEST_F(Window, EditingTheGameProgramClearsTheCapabilities) {
    const auto window = open();
    window->setProperty("graphicsCapabilities", QJsonObject{{"schema_version", 1}});
    named<QLineEdit>(*window, "Native game ELF")->insert("x");
    EXPECT_TRUE(window->property("graphicsCapabilities").toJsonObject().isEmpty());
    EXPECT_EQ(window->findChild<QLabel*>("qualityCapabilities")->text(),
              "Unavailable: awaiting a successful native capability query.");
}

// The versions are listed in plain string order, so "1.10.0" comes before "1.2.0". The history
// line ends with a UTC timestamp followed by the action and the version. record() also saves the
// entry into the configuration file.
TEST_F(Window, HistoryAndVersionDirectoriesAreListed) {
    const auto window = open();
    fs::create_directories(home / "data/dorsac-kestavo/native/versions/1.10.0");
    fs::create_directories(home / "data/dorsac-kestavo/native/versions/1.2.0");
    window->record("install", "1.2.0");
    const QString text = named<QPlainTextEdit>(*window, "Update history and installed versions")->toPlainText();
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    EXPECT_TRUE(lines[0].endsWith("Z  install  1.2.0"));
    EXPECT_EQ(lines.mid(1), QStringList({"Local version directories (not a signature audit):", "1.10.0", "1.2.0"}));
    EXPECT_NE(read_file(configPath().toStdString()).find("\"action\": \"install\""), std::string::npos);
}

// Trace: with no "current" link, the configured path is used. When "current" links to
// versions/1.2.0 inside the root, that version's binary is used. The same link with the root
// written with a trailing slash gives "". A "current" link that points outside the root also gives
// "". With the preference unchecked, the configured path is always returned.
TEST_F(Window, ManagedVersionIsUsedOnlyInsideTheInstallRoot) {
    const auto window = open();
    const fs::path root = home / "native";
    fs::create_directories(root / "versions/1.2.0/bin");
    write_file(root / "versions/1.2.0/bin/dorsac-kestavo", "x");
    fs::create_directories(home / "elsewhere/bin");
    write_file(home / "elsewhere/bin/dorsac-kestavo", "x");
    named<QLineEdit>(*window, "Native game ELF")->setText("/configured/dorsac-kestavo");
    QLineEdit* installRoot = named<QLineEdit>(*window, "Native versioned install root");
    installRoot->setText(q(root));
    EXPECT_EQ(window->nativeGame(), "/configured/dorsac-kestavo");  // no current link yet
    fs::create_directory_symlink(root / "versions/1.2.0", root / "current");
    EXPECT_EQ(window->nativeGame(), q(root / "versions/1.2.0/bin/dorsac-kestavo"));
    installRoot->setText(q(root) + "/");
    EXPECT_EQ(window->nativeGame(), "");
    fs::remove(root / "current");
    fs::create_directory_symlink(home / "elsewhere", root / "current");
    installRoot->setText(q(root));
    EXPECT_EQ(window->nativeGame(), "");
    named<QCheckBox>(*window, "Prefer activated managed native version")->setChecked(false);
    EXPECT_EQ(window->nativeGame(), "/configured/dorsac-kestavo");
}

// The entry starts the running test program through a quoted Exec line. When the entry is replaced
// by a dangling symlink, writing is refused, and the link's target is never created.
TEST_F(Window, ShortcutIsWrittenInsideTheDataDirectoryOnly) {
    const auto window = open();
    window->makeShortcut();
    const fs::path entry = home / "data/applications/dorsac-kestavo-native.desktop";
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    EXPECT_EQ(read_file(entry),
              "[Desktop Entry]\nType=Application\nName=Dorsac Kestavo Native Launcher\n"
              "Comment=Native Linux reconstruction launcher\nExec=\"" +
                  program + "\"\nTerminal=false\nCategories=Game;\n");
    EXPECT_TRUE(log(*window).endsWith("User application-menu shortcut created."));

    fs::remove(entry);
    fs::create_symlink(home / "elsewhere.desktop", entry);
    window->makeShortcut();
    EXPECT_EQ(window->property("operationError").toString(),
              "Shortcut destination must stay inside your real XDG data directory and not be a symlink.");
    EXPECT_FALSE(fs::exists(home / "elsewhere.desktop"));
}

// How a freedesktop launcher turns an Exec value into arguments: string
// escapes first, then the quoting rules, then "%%" as a percent sign. Anything
// the rules do not allow gives no arguments at all.
QStringList execArguments(const QString& value) {
    // First pass, string escapes: "\s" becomes a space and "\\" becomes one backslash. For
    // example, "a\sb" becomes "a b". A trailing lone backslash or any other escape rejects the
    // whole value.
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\') {
            text += value[i];
            continue;
        }
        if (++i == value.size()) return {};
        const QChar c = value[i];
        if (c == u's')
            text += u' ';
        else if (c == u'n')
            text += u'\n';
        else if (c == u't')
            text += u'\t';
        else if (c == u'r')
            text += u'\r';
        else if (c == u'\\')
            text += u'\\';
        else
            return {};
    }
    // Second pass, quoting. Only a plain space separates arguments outside quotes, and a backslash
    // there is kept as written. started makes an argument that is only "" count as one empty
    // argument.
    QStringList arguments;
    QString current;
    bool quoted = false;
    bool started = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\') {
                // Inside quotes a backslash may escape only a double quote, a backtick, a dollar
                // sign or a backslash. Anything else, or a backslash at the end, rejects the
                // value.
                if (++i == text.size() || !QStringLiteral("\"`$\\").contains(text[i])) return {};
                current += text[i];
            } else if (c == u'`' || c == u'$') {
                return {};
            } else {
                current += c;
            }
        } else if (c == u'"') {
            quoted = started = true;
        } else if (c == u' ') {
            if (started) arguments << current;
            current.clear();
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    // An unclosed quote rejects the value.
    if (quoted) return {};
    if (started) arguments << current;
    // "%%" becomes "%" only after splitting, so it cannot create new quotes or separators.
    for (QString& argument : arguments) argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

TEST_F(Window, ShortcutExecSplitsBackIntoTheProgramPath) {
    const auto window = open();
    const fs::path entry = home / "data/applications/dorsac-kestavo-native.desktop";
    auto exec = [&] {
        for (const QString& line : QString::fromStdString(read_file(entry)).split(u'\n'))
            if (line.startsWith(u"Exec=")) return line.mid(5);
        return QString();
    };
    // Trace: the expected Exec text first loses one level of backslashes in the string escape
    // pass. The quote pass then unescapes the quote, backtick, dollar sign and backslash. Finally
    // "%%" becomes "%", which gives back the original path.
    window->makeShortcut(R"(/o/a b"c`d$e\f%g)");
    EXPECT_EQ(exec(), R"("/o/a b\\"c\\`d\\$e\\\\f%%g")");
    // Each path holds one hazard: spaces, quotes, backticks, a dollar sign, backslashes, percent
    // signs, or all of them together. Each one must come back from execArguments as exactly one
    // argument equal to the path.
    for (const QString path : {"/opt/two words/vrel-launcher", R"(/opt/say "hi"/vrel-launcher)", "/opt/`id`/x",
                               "/opt/$HOME/x", R"(/opt/back\slash\\/x)", "/opt/100%/%%x", R"(/opt/"`$\%/ \"/x)"}) {
        window->makeShortcut(path);
        EXPECT_EQ(error(*window), "") << path.toStdString();
        EXPECT_EQ(execArguments(exec()), QStringList{path}) << exec().toStdString();
    }

    // A line break cannot be written into the entry; nothing is.
    fs::remove(entry);
    // Removing the entry first proves that a refused path writes nothing at all, not even a
    // partial file.
    for (const QString path : {"/opt/line\nbreak/x", "/opt/carriage\rreturn/x"}) {
        window->makeShortcut(path);
        EXPECT_EQ(error(*window), "Cannot create user desktop shortcut.");
        EXPECT_FALSE(fs::exists(entry));
    }

    // An applications directory that leads out of the data directory.
    fs::remove_all(home / "data/applications");
    // Here the applications directory itself is a symlink that leaves the data directory. Writing
    // is refused, and nothing lands in the symlink's target.
    fs::create_directories(home / "elsewhere");
    fs::create_directory_symlink(home / "elsewhere", home / "data/applications");
    window->makeShortcut("/opt/vrel-launcher");
    EXPECT_EQ(error(*window),
              "Shortcut destination must stay inside your real XDG data directory and not be a symlink.");
    EXPECT_TRUE(fs::is_empty(home / "elsewhere"));
}

// Screen readers and the end-to-end lookup find a row's field by its label:
// every labelled row of the Graphics page names its field (or the container
// holding the row's controls) by that label, and the label is its buddy.
TEST_F(Window, EveryGraphicsRowNamesItsField) {
    // Both passes run the same checks, once with the default language and once with the Turkish
    // configuration.
    for (const char* config : {"", R"({"language": "tr"})"}) {
        const auto window = open(config);
        QFormLayout* form = nullptr;
        // The Graphics form is the one whose parent widget contains the quality_samples combo box.
        // If several match, the last one found is used.
        for (QFormLayout* candidate : window->findChildren<QFormLayout*>())
            if (candidate->parentWidget()->isAncestorOf(window->findChild<QComboBox*>("quality_samples")))
                form = candidate;
        ASSERT_NE(form, nullptr);
        QStringList labels;
        for (int row = 0; row < form->rowCount(); ++row) {
            // A spanning row has no label, so it must carry its own accessible name. Only the
            // preset description is exempt.
            if (QLayoutItem* spanning = form->itemAt(row, QFormLayout::SpanningRole)) {
                QWidget* widget = spanning->widget();
                EXPECT_TRUE(!widget->accessibleName().isEmpty() || widget->objectName() == "qualityPresetDescription")
                    << "row " << row;
                continue;
            }
            auto* label = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
            ASSERT_NE(label, nullptr) << "row " << row;
            QWidget* field = form->itemAt(row, QFormLayout::FieldRole)->widget();
            QWidget* buddy = label->buddy();
            ASSERT_NE(buddy, nullptr) << label->text().toStdString();
            // The buddy may be the field itself or a control inside the row's container, and its
            // accessible name must equal the label text.
            EXPECT_TRUE(buddy == field || field->isAncestorOf(buddy)) << label->text().toStdString();
            EXPECT_EQ(buddy->accessibleName().toStdString(), label->text().toStdString());
            labels << label->text();
        }
        // These are a sample of labels that must appear in each language, and each one must also
        // be findable by name.
        const QStringList expected =
            QString(config).isEmpty()
                ? QStringList{"Exposure", "Ray tracing (independent)", "MSAA", "Upscaling", "Window width"}
                : QStringList{"Pozlama", "Işın izleme (bağımsız)", "MSAA", "Görüntü yükseltme", "Pencere genişliği"};
        for (const QString& name : expected) {
            EXPECT_TRUE(labels.contains(name)) << name.toStdString();
            EXPECT_NE(named<QWidget>(*window, name), nullptr);
        }
    }
}

// 2001 paragraphs are appended, so exactly one must be dropped. It is the oldest, "1", which
// leaves "2" first.
TEST_F(Window, LogKeepsTheNewest2000Paragraphs) {
    const auto window = open();
    for (int i = 1; i <= 2001; ++i) window->append(QString::number(i));
    const QStringList lines = log(*window).split(u'\n');
    EXPECT_EQ(lines.size(), 2000);
    EXPECT_EQ(lines.first(), "2");
}

// Every text a person can read: labels, buttons, check boxes, combo items,
// tab titles, tool tips and accessible names, in tree order.
QStringList visibleTexts(const Launcher& window) {
    // The tool tip and accessible name are appended for every widget, even when they are empty.
    // That way both windows yield lists of the same length whose entries line up index by index.
    QStringList texts{window.windowTitle()};
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (qobject_cast<const QTabBar*>(widget->parentWidget())) continue;  // the tab bar's own scroll buttons
        texts << widget->toolTip() << widget->accessibleName();
        if (auto* label = qobject_cast<const QLabel*>(widget)) texts << label->text();
        if (auto* button = qobject_cast<const QAbstractButton*>(widget)) texts << button->text();
        if (auto* text = qobject_cast<const QPlainTextEdit*>(widget)) texts << text->placeholderText();
        if (auto* combo = qobject_cast<const QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
        if (auto* tabs = qobject_cast<const QTabWidget*>(widget))
            for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
    }
    return texts;
}

// The English window is temporary and is destroyed once its texts are collected. The comparison
// relies on both windows building their widgets in the same tree order.
TEST_F(Window, EveryEnglishTextHasItsTurkishPair) {
    const QStringList english = visibleTexts(*open());
    const auto turkishWindow = open(R"({"language": "tr"})");
    const QStringList turkish = visibleTexts(*turkishWindow);
    ASSERT_EQ(english.size(), turkish.size());
    // Names, units and technical terms that read the same in both languages.
    const QSet<QString> shared = {"",   "MSAA", "SSAO", "PBR",      "FXAA", "OpenGL",  "Vulkan", "Ultra",
                                  "2×", "4×",   "8×",   "Reinhard", "ACES", "English", "Türkçe"};
    for (qsizetype i = 0; i < english.size(); ++i) {
        // Entries equal in both languages are skipped, and so are entries starting with "/", which
        // are paths. Every other English text must differ from the Turkish text at the same
        // position.
        if (shared.contains(english[i]) || english[i].startsWith(u'/')) continue;  // paths are not texts
        EXPECT_NE(english[i], turkish[i]) << "untranslated: " << english[i].toStdString();
    }
    EXPECT_EQ(turkishWindow->windowTitle(), "Dorsac Kestavo • Yerel Başlatıcı");
    EXPECT_NE(named<QPushButton>(*turkishWindow, "Gözat…"), nullptr);
    EXPECT_EQ(named<QComboBox>(*turkishWindow, "Başlatıcı dili")->currentData().toString(), "tr");
}

}  // namespace
