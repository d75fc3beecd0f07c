#pragma once

// The private state of QualityControls and the constant tables of its rows,
// shared by the unit that builds the rows and the one that gates them.

#include "core/quality_controls.hpp"

#include <QList>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;

// How a row's item data is typed: sample counts, value words or on/off.
enum class RowValue { Number, Word, Toggle };

struct RowChoice {
    const char* english;
    const char* turkish;
    const char* word;  // Word rows
    int number;        // Number rows; 0/1 for Toggle rows
};

struct RowDescription {
    const char* key;
    const char* english;
    const char* turkish;
    RowValue value;
    std::array<RowChoice, 4> choices;
    int choiceCount;
    const char* descriptionEnglish;
    const char* descriptionTurkish;
};

// Row order of the Graphics page and of the slots: the ten overrides.
enum OverrideRow { Samples, PostAa, Ssao, Shadows, Pbr, InternalHdr, Bloom, ToneMap, TextureFilter, Denoise, RowCount };

extern const std::array<RowDescription, RowCount> OverrideRows;
extern const std::array<const char*, 4> PresetNames;

QVariant choiceData(const RowDescription& row, const RowChoice& choice);

struct OverrideRowWidgets {
    QString key;
    QComboBox* combo = nullptr;
    QLabel* description = nullptr;
    QString descriptionText;
};

struct QualityControls::Impl {
    bool turkish = false;
    bool enhancedConfirmed = false;
    bool ultraConfirmed = false;
    bool backendOverride = false;
    bool applyingPreset = false;
    bool temporalDenoiseConfirmed = false;
    bool highDenoiseConfirmed = false;
    QComboBox* renderer = nullptr;
    QComboBox* preset = nullptr;
    QLabel* effectivePreset = nullptr;
    QLabel* capabilities = nullptr;
    std::array<OverrideRowWidgets, RowCount> rows;
    QCheckBox* exposureOverride = nullptr;
    QDoubleSpinBox* exposure = nullptr;
    QLabel* exposureDescription = nullptr;
    std::array<QCheckBox*, 3> rayTracing{};
    QLabel* rayTracingDescription = nullptr;
    std::function<void()> onChange;

    std::uint32_t requestMask() const;
};

// Enables or disables one item of a combo; a disabled item shows the reason.
void enableItem(QComboBox* combo, int index, bool enabled, const QString& reason);

// Shows a row as available, or as unavailable with the reason under its description. An unavailable
// row stays selectable while it holds a saved override, so that the override can be reset.
void showRowAvailability(const OverrideRowWidgets& row, bool available, const QString& reason);
