#pragma once

#include "app/quality/graphic_settings.hpp"

#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QFormLayout;

// The graphics quality widgets of the Graphics page. They mirror the game
// runtime's graphics request choice by choice, load and save the launcher's
// "renderer", "graphics" and "rt_effects" members, turn the choices into the
// runtime's options and lock whatever the runtime's own capability report
// does not confirm. Texts are English/Turkish pairs chosen by text().
class QualityControls : public QObject {
public:
    // Builds every row into `form`; `onChange` runs after each renderer change.
    QualityControls(QFormLayout& form, const QJsonObject& config, bool turkish, std::function<void()> onChange);
    ~QualityControls() override;

    QString text(const char* english, const char* turkish) const;
    QString renderer() const;
    vrel::rendering::quality::GraphicSettings settings() const;
    QJsonObject save() const;
    QStringList arguments() const;

    // Applies a capability report of the graphics probe (an empty object locks
    // everything that needs one).
    void setCapabilities(const QJsonObject& report);

    struct Impl;

private:
    std::unique_ptr<Impl> d;

    void buildRows(QFormLayout& form, const QJsonObject& config);
    void connectRows();
    void applyPreset();
    void reapplyPreset();
    void clearOverrides();
    void updateEffectivePreset();
    void updateDenoisingAvailability();
};
