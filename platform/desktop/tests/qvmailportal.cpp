// A mail back end for the desktop portal, for the tests: it owns a bus name, serves
// org.freedesktop.impl.portal.Email at /org/freedesktop/portal/desktop, writes what
// each ComposeEmail brought (one "key value" line per option, one "attachment <path>"
// line per file) to a file and answers with the response it was given.
//   qvmailportal <bus name> <record file> <response>
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Path from the second argument. composeEmail appends one block to it per call, so repeated calls
// accumulate in the file.
std::string gRecord;
// Parsed in base 10 from the third argument. strtoul gives 0 for a non-numeric argument.
unsigned gResponse = 0;

// Walks the a{sv} options and appends lines to out. A string-array value gives one line per
// string, with the "attachments" key written as "attachment". A string value gives "key value",
// and any other type gives the key alone. Returns the result of leaving the dictionary, or the
// first negative error from entering it or reading a key.
int readOptions(sd_bus_message* m, std::string& out) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) {
        return r;
    }
    // Entering returns 0 at the end of the array, which ends the loop; a negative result also ends
    // it.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read(m, "s", &key);
        if (r < 0) {
            return r;
        }
        const char* type = nullptr;
        // Peeks at the variant's contents signature, so "as" and "s" can be told apart before the
        // variant is entered.
        sd_bus_message_peek_type(m, nullptr, &type);
        if (type != nullptr && std::string(type) == "as") {
            sd_bus_message_enter_container(m, 'v', "as");
            sd_bus_message_enter_container(m, 'a', "s");
            const char* value = nullptr;
            // Reads until the array is used up (read returns 0), so two attachments give two
            // "attachment <path>" lines.
            while (sd_bus_message_read(m, "s", &value) > 0) {
                out +=
                    std::string(std::string(key) == "attachments" ? "attachment" : key) + " " + value + "\n";
            }
            sd_bus_message_exit_container(m);
            sd_bus_message_exit_container(m);
        } else if (type != nullptr && std::string(type) == "s") {
            const char* value = nullptr;
            sd_bus_message_read(m, "v", "s", &value);
            out += std::string(key) + " " + value + "\n";
        } else {
            // A value of any other type is skipped whole, so the next dictionary entry can be
            // entered.
            sd_bus_message_skip(m, "v");
            out += std::string(key) + "\n";
        }
        sd_bus_message_exit_container(m);
    }
    return sd_bus_message_exit_container(m);
}

// Reads the request handle, app id and parent window, records the call under a leading "call"
// line, and replies with gResponse and an empty results dictionary. A negative return makes sd-bus
// answer with an error instead.
int composeEmail(sd_bus_message* m, void*, sd_bus_error*) {
    const char* handle = nullptr;
    const char* appId = nullptr;
    const char* parent = nullptr;
    int r = sd_bus_message_read(m, "oss", &handle, &appId, &parent);
    std::string out = "call\n";
    if (r >= 0) {
        r = readOptions(m, out);
    }
    if (r < 0) {
        return r;
    }
    // Written only after all options parsed, so a malformed call adds no partial block to the
    // record.
    std::ofstream(gRecord, std::ios::app) << out << std::flush;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    // Each step runs only if the previous one succeeded, and the first negative result is carried
    // through to the return.
    r = r < 0 ? r : sd_bus_message_append(reply, "u", gResponse);
    r = r < 0 ? r : sd_bus_message_open_container(reply, 'a', "{sv}");
    r = r < 0 ? r : sd_bus_message_close_container(reply);
    r = r < 0 ? r : sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r < 0 ? r : 1;
}

// The in-signature matches what composeEmail reads, and the out-signature matches what it appends.
const sd_bus_vtable kEmail[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ComposeEmail", "ossa{sv}", "ua{sv}", composeEmail, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qvmailportal <bus name> <record file> <response>\n");
        return 2;
    }
    gRecord = argv[2];
    gResponse = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        std::fprintf(stderr, "qvmailportal: no session bus\n");
        return 1;
    }
    // The object is registered before the name is requested, so by the time the name has an owner,
    // calls already reach composeEmail.
    if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/portal/desktop",
                                 "org.freedesktop.impl.portal.Email", kEmail, nullptr) < 0 ||
        sd_bus_request_name(bus, argv[1], 0) < 0) {
        std::fprintf(stderr, "qvmailportal: cannot serve %s\n", argv[1]);
        return 1;
    }
    // While sd_bus_process reports work done, the loop processes again. Only when it returns 0
    // does it block in sd_bus_wait, with no timeout. The program leaves the loop only on a bus
    // error.
    for (;;) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) {
            return 1;
        }
        if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) {
            return 1;
        }
    }
}
