// The quality rows as constant data: keys, labels, items and descriptions in
// both languages, side by side.
#include "core/quality_controls_impl.hpp"

#include <QComboBox>
#include <QLabel>
#include <QStandardItemModel>

namespace {

// Off has the word "off" for word-valued rows and the number 0, which choiceData turns into false
// for toggle rows.
constexpr RowChoice Off{"Off", "Kapalı", "off", 0};
// On's number 1 becomes true in a toggle row through choiceData.
constexpr RowChoice On{"On", "Açık", "on", 1};
// None fills the unused slots of a row's four choices. The count after each choice list equals the
// filled leading slots, e.g. 2 for post_aa (Off, FXAA) and 4 for samples.
constexpr RowChoice None{nullptr, nullptr, nullptr, 0};

}  // namespace

// The four preset keys in order, with custom last.
const std::array<const char*, 4> PresetNames{"original", "enhanced", "ultra", "custom"};

// Each row holds its key, its English and Turkish labels, how its value is stored, up to four
// choices, how many of them are used, and its English and Turkish descriptions. Number rows read
// only each choice's number, so samples leaves words null and gives Off the value 1, making its
// values 1, 2, 4 and 8. Tone mapping has no Off entry, so its first choice is Reinhard.
const std::array<RowDescription, RowCount> OverrideRows{{
    {"samples",
     "MSAA",
     "MSAA",
     RowValue::Number,
     {{{"Off", "Kapalı", nullptr, 1}, {"2×", "2×", nullptr, 2}, {"4×", "4×", nullptr, 4}, {"8×", "8×", nullptr, 8}}},
     4,
     "Multisample geometry antialiasing; only actual supported sample counts are selectable.",
     "Çok örnekli geometri kenar yumuşatma; yalnızca gerçekten desteklenen örnek sayıları seçilebilir."},
    {"post_aa",
     "Post-process antialiasing",
     "Son işlem kenar yumuşatma",
     RowValue::Word,
     {{Off, {"FXAA", "FXAA", "fxaa", 0}, None, None}},
     2,
     "FXAA smooths the rendered image. No TAA or upscaling is provided.",
     "FXAA, işlenmiş görüntüyü yumuşatır. TAA veya görüntü yükseltme sunulmaz."},
    {"ssao",
     "SSAO",
     "SSAO",
     RowValue::Toggle,
     {{Off, On, None, None}},
     2,
     "Screen-space ambient occlusion adds contact shading.",
     "Ekran uzayı çevresel perdeleme, temas gölgelendirmesi ekler."},
    {"shadows",
     "Raster shadows",
     "Raster gölgeler",
     RowValue::Word,
     {{Off, {"Low", "Düşük", "low", 0}, {"High", "Yüksek", "high", 0}, None}},
     3,
     "Cascaded raster shadow maps; independent of ray-traced shadows.",
     "Kademeli raster gölge haritaları; ışın izlemeli gölgelerden bağımsızdır."},
    {"pbr",
     "PBR",
     "PBR",
     RowValue::Toggle,
     {{Off, On, None, None}},
     2,
     "Physically based material shading.",
     "Fiziksel tabanlı malzeme gölgelendirmesi."},
    {"internal_hdr",
     "Internal HDR",
     "Dahili HDR",
     RowValue::Toggle,
     {{Off, On, None, None}},
     2,
     "Floating-point internal lighting, tone-mapped to SDR. This is not HDR10 display output.",
     "Kayan noktalı dahili aydınlatma, SDR'ye ton eşlenir. Bu, HDR10 ekran çıkışı değildir."},
    {"bloom",
     "Bloom",
     "Parlama",
     RowValue::Toggle,
     {{Off, On, None, None}},
     2,
     "Bright-light glow; requests internal HDR unless it is explicitly Off.",
     "Parlak ışık halesi; dahili HDR açıkça Kapalı değilse onu ister."},
    {"tone_mapping",
     "Tone mapping",
     "Ton eşleme",
     RowValue::Word,
     {{{"Reinhard", "Reinhard", "reinhard", 0}, {"ACES", "ACES", "aces", 0}, None, None}},
     2,
     "Reinhard or ACES maps internal HDR to SDR. An override requests internal HDR unless it is explicitly Off.",
     "Reinhard veya ACES, dahili HDR'yi SDR'ye eşler. Bir geçersiz kılma, dahili HDR açıkça Kapalı değilse onu "
     "ister."},
    {"texture_filtering",
     "Texture filtering",
     "Doku süzme",
     RowValue::Word,
     {{{"Original", "Orijinal", "original", 0},
       {"Trilinear", "Üç doğrusal", "trilinear", 0},
       {"Anisotropic", "Anizotropik", "anisotropic", 0},
       None}},
     3,
     "Original, trilinear or anisotropic material sampling. Only filtering supported by initialized native samplers "
     "is selectable.",
     "Orijinal, üç doğrusal veya anizotropik malzeme örnekleme. Yalnızca başlatılmış yerel örnekleyicilerin "
     "desteklediği süzme seçilebilir."},
    {"denoising",
     "RT denoising",
     "Işın izleme gürültü giderme",
     RowValue::Word,
     {{Off, {"Standard", "Standart", "standard", 0}, {"High", "Yüksek", "high", 0}, None}},
     3,
     "Off keeps raw RT; Standard uses temporal denoising, and High adds three spatial filtering passes with motion "
     "rejection. Requires a Vulkan RT request and initialized native denoising support.",
     "Kapalı, ham ışın izlemeyi korur; Standart, zamansal gürültü giderme kullanır; Yüksek, hareket reddiyle üç "
     "uzamsal süzme geçişi ekler. Bir Vulkan ışın izleme isteği ve başlatılmış yerel gürültü giderme desteği "
     "gerektirir."},
}};

// A Number row gives the int (8× gives 8). A Toggle row gives true for any nonzero number. A Word
// row gives the word as a Latin-1 string, e.g. "fxaa", through the shared return after the switch.
QVariant choiceData(const RowDescription& row, const RowChoice& choice) {
    switch (row.value) {
        case RowValue::Number:
            return QVariant(choice.number);
        case RowValue::Toggle:
            return QVariant(choice.number != 0);
        case RowValue::Word:
            break;
    }
    return QVariant(QString::fromLatin1(choice.word));
}

// Enables or disables one combo entry. The tooltip shows the reason only while the entry is
// disabled, and is cleared again when it is enabled. Nothing happens when the model isn't a
// QStandardItemModel or the index has no item.
void enableItem(QComboBox* combo, int index, bool enabled, const QString& reason) {
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    if (model == nullptr) return;
    QStandardItem* item = model->item(index);
    if (item == nullptr) return;
    item->setEnabled(enabled);
    item->setData(enabled ? QString() : reason, Qt::ToolTipRole);
}

// When the row is available, the tooltip and description show the row's own text. Otherwise the
// tooltip is the reason, and the description gets the reason on a second line.
void showRowAvailability(const OverrideRowWidgets& row, bool available, const QString& reason) {
    if (available) {
        row.combo->setEnabled(true);
        row.combo->setToolTip(row.descriptionText);
        row.description->setText(row.descriptionText);
    } else {
        // An unavailable row stays editable only while its selection is past the first entry.
        // Shadows set to High can still be changed, but shadows at Off are locked there.
        row.combo->setEnabled(row.combo->currentIndex() != 0);
        row.combo->setToolTip(reason);
        row.description->setText(row.descriptionText + u'\n' + reason);
    }
}
