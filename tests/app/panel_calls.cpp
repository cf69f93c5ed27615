#include "panel_calls.h"

std::vector<std::string>& panel_calls() {
    static std::vector<std::string> calls;
    return calls;
}

#define RECORDED_PANEL(name, mangled)  \
    extern "C" void __real_##mangled(); \
    extern "C" void __wrap_##mangled() { \
        panel_calls().push_back(#name);  \
        __real_##mangled();              \
    }

RECORDED_PANEL(draw_credentials, _Z16draw_credentialsv)
RECORDED_PANEL(draw_login_button, _Z17draw_login_buttonv)
RECORDED_PANEL(draw_uninstall_all_button, _Z25draw_uninstall_all_buttonv)
RECORDED_PANEL(draw_destination_row, _Z20draw_destination_rowv)
RECORDED_PANEL(draw_product_chooser, _Z20draw_product_chooserv)
RECORDED_PANEL(draw_version_chooser, _Z20draw_version_chooserv)
RECORDED_PANEL(draw_install_panel, _Z18draw_install_panelv)
RECORDED_PANEL(draw_uninstall_button, _Z21draw_uninstall_buttonv)
RECORDED_PANEL(draw_update_panel, _Z17draw_update_panelv)
RECORDED_PANEL(write_config_file, _Z17write_config_filev)
