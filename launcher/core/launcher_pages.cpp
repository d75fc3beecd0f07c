/*
 * Builds the launcher's main window. createUi adds a header and a tab widget, builds the Home,
 * Installation, Graphics, Updates and Settings pages in that order, adds the bottom row, then
 * applies the dark stylesheet and calls refreshStatus. Each builder seeds its controls from
 * d->config and registers them in d (fields, spins, checks, the combo boxes, idleButtons) under
 * the config's own keys, which is how saveSettings and nativeGame read them back later. The
 * Settings page is built after the Graphics page, so the quality-controls callback finds no
 * executable field until construction reaches Settings.
 */
#include "core/hardware_report.hpp"
#include "core/launcher_window.hpp"
#include "core/launcher_window_impl.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>

namespace {

// Cap on log paragraphs: setMaximumBlockCount discards the oldest blocks from the top once the log
// passes 2000, so a long session cannot grow the log without bound.
constexpr int MaxLogParagraphs = 2000;

// Qt style sheet for the whole window, applied last in createUi so it covers every page; the text
// is plain ASCII, so QString::fromLatin1 reads it unchanged.
const char* const WindowStyle = R"(
QMainWindow, QWidget { background: #171c24; color: #e8edf4; }
QTabWidget::pane { border: 1px solid #364150; }
QTabBar::tab { padding: 11px 18px; background: #222a35; }
QTabBar::tab:selected { background: #364150; color: #f2c66d; }
QLineEdit, QSpinBox, QComboBox, QPlainTextEdit { background: #10151c; border: 1px solid #455363; padding: 5px; selection-background-color: #866627; }
QPushButton { background: #344252; border: 1px solid #586b80; border-radius: 4px; padding: 8px 14px; }
QPushButton:hover { background: #455b72; }
QPushButton:focus { border: 2px solid #f2c66d; }
QWidget:disabled { color: #8593a3; }
QCheckBox { spacing: 8px; }
QProgressBar { background: #10151c; border: 1px solid #455363; height: 12px; }
QProgressBar::chunk { background: #f2c66d; }
)";

// Returns a new read-only view with no parent; it gets one only when the caller adds it to a
// layout, so each caller must do that.
QPlainTextEdit* readOnlyView(const QString& accessibleName) {
    auto* view = new QPlainTextEdit;
    view->setReadOnly(true);
    view->setAccessibleName(accessibleName);
    return view;
}

}  // namespace

// 1050×790 is only the starting size. All pages and the bottom row are built before refreshStatus
// runs, so it finds every status label and button already stored in d.
void Launcher::createUi() {
    setWindowTitle(t("Dorsac Kestavo • Native Launcher", "Dorsac Kestavo • Yerel Başlatıcı"));
    resize(1050, 790);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(18, 16, 18, 16);
    auto* header = new QLabel(t("KESTAVO  /  NATIVE LINUX", "KESTAVO  /  YEREL LINUX"));
    header->setStyleSheet(QStringLiteral("font-size: 23px; font-weight: 600; color: #f2c66d; padding: 6px;"));
    layout->addWidget(header);
    // The pages are built in the order listed; buildBottomRow receives the outer layout, so its
    // row and log sit below the tabs on every page.
    d->tabs = new QTabWidget;
    d->tabs->setAccessibleName(t("Launcher sections", "Başlatıcı bölümleri"));
    layout->addWidget(d->tabs, 1);
    buildHomePage();
    buildInstallationPage();
    buildGraphicsPage();
    buildUpdatesPage();
    buildSettingsPage();
    buildBottomRow(*layout);
    setCentralWidget(central);
    setStyleSheet(QString::fromLatin1(WindowStyle));
    refreshStatus();
}

void Launcher::buildHomePage() {
    QVBoxLayout* layout = nullptr;
    // page is relied on to point layout at the new page's layout, because every later addWidget
    // dereferences it.
    page(t("Home", "Ana Sayfa"), layout);
    // Capped at 130 px and hidden when created, so the page opens without an empty artwork slot.
    d->titleArtwork = new QLabel;
    d->titleArtwork->setAccessibleName(
        t("Locally imported original Kestavo title artwork", "Yerel aktarılmış özgün Kestavo başlık görseli"));
    d->titleArtwork->setMaximumHeight(130);
    d->titleArtwork->hide();
    layout->addWidget(d->titleArtwork);
    layout->addWidget(
        label(t("Native reconstruction — original menus and game runtime; compatibility verification is "
                "in progress.",
                "Yerel yeniden oluşturma — özgün menüler ve oyun uygulaması; uyumluluk doğrulaması "
                "sürüyor.")));
    layout->addWidget(label(t(
        "Import your own installer or original installation directory locally and launch the native Linux game. "
        "Neither the original Windows executable, Windows DLLs nor Wine are used at runtime. Original assets are never "
        "packaged in native updates.",
        "Kendi kurulum dosyanızı veya özgün kurulum dizininizi yerel olarak aktarın ve yerel Linux oyununu başlatın. "
        "Özgün Windows uygulaması, Windows DLL'leri ve Wine çalışma sırasında kullanılmaz. Özgün varlıklar yerel "
        "güncellemelere eklenmez.")));
    // Both labels start empty; other methods fill in their text.
    d->assetStatus = label(QString());
    d->versionStatus = label(QString());
    layout->addWidget(d->assetStatus);
    layout->addWidget(d->versionStatus);
    // button adds the push button to the given layout and connects the lambda. The pointer is kept
    // because restartProof clicks this same button to run the normal launch path.
    d->launchButton = button(t("Launch native game", "Yerel oyunu başlat"), *layout, [this] { launchGame(); });
    d->launchButton->setMinimumHeight(48);
    layout->addStretch();
}

void Launcher::buildInstallationPage() {
    QVBoxLayout* layout = nullptr;
    // The page widget is kept in d->installationPage, whereas the Home and Updates pages discard
    // what page returns.
    d->installationPage = page(t("Installation", "Kurulum"), layout);
    layout->addWidget(label(
        t("Choose your original installer or original application directory, not the managed destination. Import and "
          "repair copy into a fresh versioned directory; original catalog and hash/tree checks must succeed before "
          "activation. Originals and previous active assets are preserved.",
          "Yönetilen hedefi değil, özgün kurulum dosyanızı veya uygulama dizininizi seçin. Aktarma ve onarım yeni "
          "sürümlü dizine kopyalar; etkinleştirme için özgün katalog ile özet/dizin denetimleri başarılı olmalıdır. "
          "Özgün kaynak ve önceki etkin varlıklar korunur.")));
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // The source kind is stored as item data, not the visible text, so the saved value stays
    // "installer" or "directory" in either language.
    d->importSource = new QComboBox;
    d->importSource->setObjectName(QStringLiteral("importSource"));
    const QString sourceLabel = t("Import source", "Aktarma kaynağı");
    d->importSource->setAccessibleName(sourceLabel);
    d->importSource->addItem(t("Original installer", "Özgün kurulum dosyası"), QStringLiteral("installer"));
    d->importSource->addItem(t("Original installation directory", "Özgün kurulum dizini"), QStringLiteral("directory"));
    // Index 1 is the directory item added above. A missing source_kind, or any other value, leaves
    // index 0, the installer.
    if (d->config.value(u"source_kind").toString() == u"directory") d->importSource->setCurrentIndex(1);
    form->addRow(sourceLabel, d->importSource);
    // In this file the fourth argument is false for file pickers and true for directory fields.
    // Only the installer picker gets a name filter.
    QLineEdit* installer =
        pathField(*form, t("Original installer", "Özgün kurulum dosyası"), d->config.value(u"installer").toString(),
                  false, QStringLiteral("Installer (*.exe);;All files (*)"));
    QLineEdit* sourceDirectory =
        pathField(*form, t("Original installation application directory", "Özgün kurulum uygulama dizini"),
                  d->config.value(u"source_directory").toString(), true, QString());
    sourceDirectory->setObjectName(QStringLiteral("originalDirectory"));
    sourceDirectory->setToolTip(
        t("Read-only original source containing Kestavo.exe and game resources, or its parent containing app/. No "
          "native asset manifest is required.",
          "Kestavo.exe ve oyun kaynaklarını içeren salt okunur özgün kaynak veya app/ içeren üst dizini. Yerel varlık "
          "bildirimi gerekmez."));
    // These keys match the config keys, so saveSettings reads the edits back with
    // d->fields.value(key).
    d->fields.insert(QStringLiteral("installer"), installer);
    d->fields.insert(QStringLiteral("source_directory"), sourceDirectory);
    d->fields.insert(QStringLiteral("managed_root"),
                     pathField(*form, t("Managed asset root", "Yönetilen varlık kökü"),
                               d->config.value(u"managed_root").toString(), true, QString()));
    // saveSettings later reads this box from d->checks under the key shortcut.
    checkbox(*form,
             t("Create user application-menu shortcut after validated import",
               "Doğrulanmış aktarma sonrası kullanıcı menüsü kısayolu oluştur"),
             QStringLiteral("shortcut"));
    // The Browse button follows its line edit, so the whole row is switched.
    auto applySource = [this, installer, sourceDirectory] {
        const bool directory = d->importSource->currentData().toString() == u"directory";
        installer->parentWidget()->setEnabled(!directory);
        sourceDirectory->parentWidget()->setEnabled(directory);
    };
    // Called once so the enabled rows match the stored source_kind, and again on every index
    // change.
    applySource();
    connect(d->importSource, &QComboBox::currentIndexChanged, this, applySource);

    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    // Both buttons call importAssets; a repair is the same fresh versioned import.
    d->idleButtons.append(button(t("Import and validate", "Aktar ve doğrula"), *row, [this] { importAssets(); }));
    d->idleButtons.append(
        button(t("Repair via fresh import", "Yeni aktarma ile onar"), *row, [this] { importAssets(); }));
    layout->addWidget(label(t(
        "Release packages include the native extractor, Python runtime and original-file checksum catalog. Only "
        "installer input needs innoextract. Directory input validates the supported original catalog without claiming "
        "installer provenance. Hash progress is indeterminate, not an invented percentage. Original assets remain "
        "local.",
        "Yayın paketleri yerel çıkarıcı, Python ve özgün dosya özet kataloğunu içerir. Yalnızca kurulum dosyası "
        "innoextract gerektirir. Dizin kaynağı kurulum dosyası kökeni iddia etmeden desteklenen özgün kataloğu "
        "doğrular. Özet ilerlemesi belirsizdir; uydurma yüzde gösterilmez. Özgün varlıklar yerel kalır.")));
    layout->addStretch();
}

void Launcher::buildGraphicsPage() {
    QVBoxLayout* outer = nullptr;
    d->graphicsPage = page(t("Graphics", "Grafik"), outer);
    // With widgetResizable set, the content stretches to the viewport and the page scrolls when
    // its rows grow taller than the tab.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    auto* form = new QFormLayout;
    layout->addLayout(form);
    // A renderer change made while the window is still being built starts no probe.
    d->quality = std::make_unique<QualityControls>(*form, d->config, d->turkish, [this] {
        if (d->quality && d->fields.contains(QStringLiteral("executable")) && d->probeButton != nullptr)
            probeGraphics();
    });
    // Values come from config through toInt, and a missing key gives 0. QSpinBox clamps that to
    // the range, so a missing width shows as 320 and a missing frame_limit shows as 0.
    auto spin = [&](const char* english, const char* turkish, const char* key, int minimum, int maximum) {
        auto* box = new QSpinBox;
        box->setRange(minimum, maximum);
        box->setValue(d->config.value(QLatin1StringView(key)).toInt());
        const QString text = t(english, turkish);
        box->setAccessibleName(text);
        form->addRow(text, box);
        d->spins.insert(QString::fromLatin1(key), box);
    };
    spin("Window width", "Pencere genişliği", "width", 320, 7680);
    spin("Window height", "Pencere yüksekliği", "height", 240, 4320);
    checkbox(*form, t("Fullscreen (display desktop size)", "Tam ekran (masaüstü ekran boyutu)"),
             QStringLiteral("fullscreen"));
    checkbox(*form, t("VSync (driver/context permitting)", "VSync (sürücü/bağlam izin verirse)"),
             QStringLiteral("vsync"));
    // The range starts at 0 because 0 means no limit.
    spin("Frame limit (0 = unlimited)", "Kare sınırı (0 = sınırsız)", "frame_limit", 0, 1000);

    layout->addWidget(label(
        t("Reported GPU capabilities do NOT mean a renderer is implemented. Qt reports current screen geometry/refresh "
          "only, not an exhaustive display-mode list. OpenGL probe availability is not a game-renderer test.",
          "Bildirilen GPU yetenekleri çizicinin uygulandığı anlamına GELMEZ. Qt yalnızca geçerli ekran boyutu ve "
          "yenilemeyi bildirir; tüm ekran kiplerini listelemez. OpenGL yoklaması oyun çizicisi testi değildir.")));
    // Stretch factor 1 lets the report take spare page height above its 160 px minimum.
    d->hardwareView = readOnlyView(t("Actual hardware capability report", "Gerçek donanım yetenek raporu"));
    d->hardwareView->setMinimumHeight(160);
    layout->addWidget(d->hardwareView, 1);
    // Unlike the probe button below, the refresh button is not added to idleButtons.
    button(t("Refresh actual hardware report", "Gerçek donanım raporunu yenile"), *layout,
           [this] { showHardwareReport(); });
    // Kept in d->probeButton; a non-null value here is one of the gates in the quality callback
    // above.
    d->probeButton = button(t("Probe native graphics pipelines", "Yerel grafik işleme hatlarını yokla"), *layout,
                            [this] { probeGraphics(); });
    d->idleButtons.append(d->probeButton);
}

void Launcher::buildUpdatesPage() {
    QVBoxLayout* layout = nullptr;
    page(t("Updates", "Güncellemeler"), layout);
    layout->addWidget(label(
        t("Native project files only. Signed manifest verification, package hashes and safe versioned activation are "
          "enforced by vrel-updater. No repository or signing key is trusted by default. Configure them in Settings.",
          "Yalnızca yerel proje dosyaları. İmzalı bildirim doğrulaması, paket özetleri ve güvenli sürümlü "
          "etkinleştirme vrel-updater tarafından uygulanır. Varsayılan güvenilen depo veya anahtar yoktur. Ayarlar'da "
          "yapılandırın.")));
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    // Each button calls runUpdate with its updater flag and false. The operation pointer refers to
    // a string literal, which has static storage, so the captured pointer outlives this lambda.
    auto updateButton = [&](const QString& text, QLayout& into, const char* operation) {
        d->idleButtons.append(
            button(text, into, [this, operation] { runUpdate(QString::fromLatin1(operation), false); }));
    };
    updateButton(t("Check signed release", "İmzalı yayını denetle"), *row, "--check");
    updateButton(t("Download signed update", "İmzalı güncellemeyi indir"), *row, "--download");
    updateButton(t("Install signed update", "İmzalı güncellemeyi yükle"), *row, "--install");
    updateButton(t("Rollback native version", "Yerel sürümü geri al"), *row, "--rollback");
    // This button goes on the page layout, below the row of four.
    updateButton(t("Restart activated launcher", "Etkin başlatıcıyı yeniden başlat"), *layout, "--verify-current");
    d->releaseNotes = readOnlyView(t("Release notes", "Sürüm notları"));
    // The placeholder shows while the view holds no text.
    d->releaseNotes->setPlaceholderText(t("Release notes appear only after a successful real signed release check.",
                                          "Sürüm notları yalnızca gerçek imzalı yayın denetimi sonrası görünür."));
    layout->addWidget(d->releaseNotes, 1);
    d->historyView = readOnlyView(t("Update history and installed versions", "Güncelleme geçmişi ve yüklü sürümler"));
    layout->addWidget(d->historyView, 1);
}

void Launcher::buildSettingsPage() {
    QVBoxLayout* layout = nullptr;
    d->settingsPage = page(t("Settings", "Ayarlar"), layout);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // Registers each path edit in d->fields under its config key, seeded from config, and returns
    // it for callers that need more wiring.
    auto field = [&](const char* english, const char* turkish, const char* key, bool directory) {
        QLineEdit* edit = pathField(*form, t(english, turkish), d->config.value(QLatin1StringView(key)).toString(),
                                    directory, QString());
        d->fields.insert(QString::fromLatin1(key), edit);
        return edit;
    };
    QLineEdit* executable = field("Native game ELF", "Yerel oyun ELF dosyası", "executable", false);
    // The executable path and prefer_managed both decide what nativeGame returns, so changing
    // either one clears the capabilities gathered for the previous game.
    connect(executable, &QLineEdit::textChanged, this, [this] { clearCapabilities(); });
    QCheckBox* preferManaged =
        checkbox(*form, t("Prefer activated managed native version", "Etkin yönetilen yerel sürümü tercih et"),
                 QStringLiteral("prefer_managed"));
    connect(preferManaged, &QCheckBox::toggled, this, [this] { clearCapabilities(); });
    field("Native updater ELF", "Yerel güncelleyici ELF dosyası", "updater", false);
    // The repository is not a path field, so it lives in d->repository rather than d->fields, and
    // saveSettings reads it from there.
    d->repository = new QLineEdit(d->config.value(u"repository").toString());
    d->repository->setAccessibleName(t("Release repository owner/repo", "Yayın deposu sahip/depo"));
    form->addRow(t("Release repository (owner/repo)", "Yayın deposu (sahip/depo)"), d->repository);
    field("Pinned Ed25519 public PEM key", "Sabitlenmiş Ed25519 PEM açık anahtarı", "trusted_key", false);
    field("Native versioned install root", "Yerel sürümlü kurulum kökü", "install_root", true);
    field("Offline signed release directory", "Çevrimdışı imzalı yayın dizini", "offline_release", true);
    form->addRow(
        label(t("Optional offline release uses the same pinned signature, hashes and safe updater activation "
                "as HTTPS releases. Leave empty for GitHub.",
                "Çevrimdışı yayın HTTPS ile aynı sabitlenmiş imza, özet ve güvenli etkinleştirmeyi kullanır. "
                "GitHub için boş bırakın.")));

    d->channel = new QComboBox;
    const QString channelLabel = t("Release channel", "Yayın kanalı");
    d->channel->setAccessibleName(channelLabel);
    d->channel->addItem(t("Stable", "Kararlı"), QStringLiteral("stable"));
    d->channel->addItem(t("Experimental", "Deneysel"), QStringLiteral("experimental"));
    // Same pattern as the import source: any value other than experimental selects stable.
    if (d->config.value(u"channel").toString() == u"experimental") d->channel->setCurrentIndex(1);
    form->addRow(channelLabel, d->channel);
    d->language = new QComboBox;
    d->language->setAccessibleName(t("Launcher language", "Başlatıcı dili"));
    d->language->addItem(QStringLiteral("English"), QStringLiteral("en"));
    d->language->addItem(QStringLiteral("Türkçe"), QStringLiteral("tr"));
    // The selection follows d->turkish, the language in effect now, rather than the config value;
    // a saved change applies after restart.
    if (d->turkish) d->language->setCurrentIndex(1);
    form->addRow(t("Launcher language (after restart)", "Başlatıcı dili (yeniden başlatma sonrası)"), d->language);

    checkbox(*form, t("Check updates at startup", "Başlangıçta güncellemeleri denetle"),
             QStringLiteral("startup_check"));
    checkbox(
        *form,
        t("Check in background every hour while launcher runs", "Başlatıcı açıkken arka planda saatte bir denetle"),
        QStringLiteral("background_check"));
    checkbox(*form,
             t("Download available signed updates in background without installing",
               "Mevcut imzalı güncellemeleri yüklemeden arka planda indir"),
             QStringLiteral("background_downloads"));
    checkbox(*form, t("Notify when signed update is available", "İmzalı güncelleme mevcutken bildir"),
             QStringLiteral("notify_updates"));
    checkbox(*form,
             t("Automatically install verified native updates", "Doğrulanmış yerel güncellemeleri otomatik yükle"),
             QStringLiteral("auto_install"));
    layout->addWidget(label(t(
        "English/Turkish launcher translations. Original Turkish help is confirmed; original English game content is "
        "not verified. Settings are separate atomic XDG JSON. No setting enables unimplemented gameplay or rendering.",
        "İngilizce/Türkçe başlatıcı çevirileri. Özgün Türkçe yardım doğrulandı; özgün İngilizce oyun içeriği "
        "doğrulanmadı. Ayarlar ayrı atomik XDG JSON'dur. Hiçbir ayar uygulanmamış oynanış veya çizimi "
        "etkinleştirmez.")));
    layout->addStretch();
}

void Launcher::buildBottomRow(QVBoxLayout& layout) {
    auto* row = new QHBoxLayout;
    layout.addLayout(row);
    // With report true, a failed save shows its own error through failure, and the confirmation is
    // logged only on success.
    d->idleButtons.append(button(t("Save settings", "Ayarları kaydet"), *row, [this] {
        if (saveSettings(true))
            append(t("Settings saved. Language changes apply after restart.",
                     "Ayarlar kaydedildi. Dil değişiklikleri yeniden başlatma sonrası uygulanır."));
    }));
    // Starts disabled because no operation is running while the window is built.
    d->cancelButton = button(t("Cancel operation", "İşlemi iptal et"), *row, [this] { cancelOperation(); });
    d->cancelButton->setEnabled(false);
    d->progress = new QProgressBar;
    // A range of 0 to 1 at value 0 draws an empty, determinate bar while nothing runs.
    d->progress->setRange(0, 1);
    d->progress->setValue(0);
    d->progress->setTextVisible(false);
    d->progress->setAccessibleName(t("Operation busy indicator", "İşlem meşgul göstergesi"));
    row->addWidget(d->progress, 1);

    d->log = new QPlainTextEdit;
    d->log->setReadOnly(true);
    d->log->setMaximumBlockCount(MaxLogParagraphs);
    d->log->setMaximumHeight(140);
    d->log->setAccessibleName(t("Real operation log", "Gerçek işlem günlüğü"));
    layout.addWidget(d->log);
}
