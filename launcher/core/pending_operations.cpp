// The operations whose work lands later (import, game launch, updater client,
// graphics probe). Until then each says so in the operation log; the
// automatic ones stay quiet, a click reports through the failure path.
#include "core/launcher_window.hpp"
#include "core/launcher_window_impl.hpp"

void Launcher::launchGame() {
    failure(t("Launching the game is not part of this build yet.", "Oyunu başlatma bu derlemede henüz yok."), false);
}

void Launcher::importAssets() {
    failure(t("Asset import is not part of this build yet.", "Varlık aktarma bu derlemede henüz yok."), false);
}

void Launcher::runUpdate(const QString& operation, bool quiet) {
    if (d->busy) return;
    failure(
        t("Updater operations are not part of this build yet: ", "Güncelleyici işlemleri bu derlemede henüz yok: ") +
            operation,
        quiet);
}

void Launcher::probeGraphics() {
    setProperty("graphicsProbeRunning", false);
    append(t("The native graphics probe is not part of this build yet.",
             "Yerel grafik yoklaması bu derlemede henüz yok."));
}
