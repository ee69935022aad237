#include <systemd/sd-bus.h>

#include "platform/desktop/Network.h"

namespace qv::desktop {

// Opens the system bus, reads NetworkManager's State property with a 2 s call timeout (given in
// microseconds), and reports online only when the read worked and the state equals
// kNmStateConnectedGlobal; a bus that cannot be opened counts as off-line.
bool machineIsOnline() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) {
        return false;
    }
    // An answer is waited for at most 2 s: no NetworkManager means off-line.
    sd_bus_set_method_call_timeout(bus, 2 * 1000 * 1000ULL);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    uint32_t state = 0;
    const int r =
        sd_bus_get_property_trivial(bus, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                                    "org.freedesktop.NetworkManager", "State", &error, 'u', &state);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return r >= 0 && state == kNmStateConnectedGlobal;
}

}  // namespace qv::desktop
