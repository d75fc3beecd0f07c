/*
 * Supplies the credits screen's scrolling text as one compile-time string. It is returned as a
 * view into static storage, so callers get it without any allocation.
 */
#include "ui/menu_credits.hpp"

namespace vrel::ui::menu {

std::string_view credits_text() {
    // Being static constexpr, the literal lives for the whole run, so the returned view stays
    // valid however long a caller keeps it.
    static constexpr std::string_view text =
        "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"
        "DORSAC KESTAVO\n"
        "\n"
        "Yerel yeniden yapim\n"
        "Native rebuild\n"
        "\n"
        "Motor / Engine\n"
        "Sabit noktali fizik\n"
        "Fixed-point physics\n"
        "\n"
        "Cizim / Rendering\n"
        "OpenGL 2.1 ve Vulkan 1.3\n"
        "\n"
        "Arayuz / Interface\n"
        "Menuler, gostergeler, sesler\n"
        "Menus, gauges, sounds\n"
        "\n"
        "Ses / Audio\n"
        "Kaynak oyunun kendi sesleri\n"
        "The source game's own sounds\n"
        "\n"
        "Dosyalar / Files\n"
        "Oyuncunun kendi kopyasindan\n"
        "From the player's own copy\n"
        "\n"
        "Tesekkurler / Thanks\n"
        "Kendi kopyasiyla oynayan\n"
        "herkese / to everyone playing\n"
        "their own copy\n"
        "\n"
        "http://vrel.invalid/\n"
        "\n"
        "SON / END\n"
        "\n"
        "Iyi yarislar!!";
    return text;
}

}  // namespace vrel::ui::menu
