#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMainWindow>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QualityControls;

// The launcher's one main window and the owner of everything it does: the
// configuration, the widgets, the child processes and the timers. Every
// operation is a member; texts are English/Turkish pairs chosen by t().
class Launcher : public QMainWindow {
public:
    // `isolated` (self-test and end-to-end modes) suppresses the start-up work.
    explicit Launcher(bool isolated);
    ~Launcher() override;

    QString t(const char* english, const char* turkish) const;
    void append(const QString& text);
    void setBusy(bool busy);
    void failure(const QString& message, bool quiet);
    void refreshStatus();

    bool saveSettings(bool report);
    void record(const QString& action, const QString& version);
    bool writeUpdaterConfig(QString& path);
    QString nativeGame() const;
    void makeShortcut();
    // The entry for another program path (the running launcher's by default).
    void makeShortcut(const QString& program);

    void launchGame();
    void importAssets();
    void validateAsync(const QString& directory, std::function<void()> onValid);
    void runUpdate(const QString& operation, bool quiet);
    void updateFinished(int exitCode, QProcess::ExitStatus status);
    void consumeUpdateError(bool final);
    void updateErrorLine(const QByteArray& line);
    void probeGraphics();
    void startGraphicsProbe(const QString& renderer);
    void graphicsProbeFinished(int exitCode, QProcess::ExitStatus status);
    void launchVerifiedLauncher(const QString& installPath);
    void restartProof(const QString& root);
    bool smoke(const QString& pngPath);

    const QJsonObject& configuration() const;
    QualityControls& qualityControls() const;
    // The background check's timer, so that a test need not wait an hour.
    QTimer& hourlyCheckTimer() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;

    void readConfig();
    void createUi();
    void buildHomePage();
    void buildInstallationPage();
    void buildGraphicsPage();
    void buildUpdatesPage();
    void buildSettingsPage();
    void buildBottomRow(QVBoxLayout& layout);
    void cancelOperation();
    void clearCapabilities();
    void showHardwareReport();
    void showTitleArtwork(const QString& assets);

    void connectImport();
    void connectUpdater();
    void connectProbe();
    void watchChild(QProcess& process, const char* running, const char* exitCode, const char* normalExit);
    void onFailedStart(QProcess& process, std::function<void(const QString& error)> report);
    void activateImport();
    void startGame(const QString& program, const QStringList& arguments);
    void takeUpdaterOutput();
    void updateChecked(const QJsonObject& result);
    void updateDownloaded(const QJsonObject& result);
    void updateActivated(const QJsonObject& result);
    void updateVerified(const QJsonObject& result);

    QLabel* label(const QString& text);
    QWidget* page(const QString& title, QVBoxLayout*& layout);
    QPushButton* button(const QString& text, QLayout& layout, std::function<void()> callback);
    QCheckBox* checkbox(QFormLayout& form, const QString& label, const QString& key);
    QLineEdit* pathField(QFormLayout& form, const QString& label, const QString& value, bool directory,
                         const QString& filter);
};
