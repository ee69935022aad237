// The desktop portal's Email interface: ComposeEmail on
// org.freedesktop.portal.Desktop with the files passed as open descriptors, and
// the answer read from the request's Response signal.
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/desktop/Mail.h"
#include "platform/diag/Diag.h"

namespace qv::desktop {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kEmail = "org.freedesktop.portal.Email";
constexpr auto kAnswerWait = std::chrono::seconds(10);

// These owners release the bus, a message, a slot or descriptors at scope end, so every early
// return in composeWithPortal cleans up.
struct BusRef {
    sd_bus* bus = nullptr;
    ~BusRef() { sd_bus_flush_close_unref(bus); }
};
struct MessageRef {
    sd_bus_message* m = nullptr;
    ~MessageRef() { sd_bus_message_unref(m); }
};
struct SlotRef {
    sd_bus_slot* s = nullptr;
    ~SlotRef() { sd_bus_slot_unref(s); }
};
struct Fds {
    std::vector<int> fds;
    ~Fds() {
        for (int fd : fds) {
            ::close(fd);
        }
    }
};

// No portal, or one without the Email interface: the caller falls back.
bool noPortal(const sd_bus_error& e) {
    // These names mean nothing could take the call: no owner, no method, no reply, or a failed
    // activation. Any other error is a real refusal, reported instead of falling back.
    for (const char* name :
         {SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER, SD_BUS_ERROR_UNKNOWN_METHOD,
          SD_BUS_ERROR_UNKNOWN_INTERFACE, SD_BUS_ERROR_UNKNOWN_OBJECT, SD_BUS_ERROR_NO_REPLY,
          SD_BUS_ERROR_TIMEOUT, "org.freedesktop.DBus.Error.Spawn.ChildExited",
          "org.freedesktop.DBus.Error.Spawn.ExecFailed"}) {
        if (sd_bus_error_has_name(&e, name)) {
            return true;
        }
    }
    return false;
}

// received stays false until a Response is read; response starts at 2, the no-mail-client answer.
struct Answer {
    bool received = false;
    uint32_t response = 2;
};

int onResponse(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* answer = static_cast<Answer*>(userdata);
    uint32_t response = 2;
    // A signal whose body does not read as one uint32 is ignored, so the wait runs on to the
    // deadline.
    if (sd_bus_message_read(m, "u", &response) >= 0) {
        answer->received = true;
        answer->response = response;
    }
    return 0;
}

}  // namespace

std::optional<MailResult> composeWithPortal(const std::vector<std::string>& files) {
    BusRef bus;
    // No session bus is treated like no portal: nullopt lets composeEmail try the other routes.
    if (sd_bus_open_user(&bus.bus) < 0) {
        return std::nullopt;
    }
    MailResult result;
    result.via = "portal";
    Fds fds;
    for (const std::string& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        // An unopenable file returns a result with an error, not nullopt, so composeEmail reports
        // it instead of trying another route.
        if (fd < 0) {
            result.error = "cannot open " + f + ": " + std::strerror(errno);
            return result;
        }
        fds.fds.push_back(fd);
    }
    // The request object's path is known before the call, so its answer is never missed.
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus.bus, &unique) < 0 || unique == nullptr) {
        return std::nullopt;
    }
    // Example: unique name :1.42 becomes 1_42, giving the request path .../request/1_42/<token>.
    std::string sender = unique[0] == ':' ? unique + 1 : unique;
    for (char& c : sender) {
        if (c == '.') {
            c = '_';
        }
    }
    // The counter makes each call's token differ within the process; the pid makes tokens differ
    // across processes.
    static std::atomic<unsigned> counter{0};
    const std::string token = "quorvex" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    const std::string requestPath = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    Answer answer;
    SlotRef match;
    const std::string rule =
        "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" + requestPath +
        "'";
    // The match is added before the call so a Response sent right after the reply is still caught.
    // It points at answer, which is declared first and so outlives the slot.
    if (sd_bus_add_match(bus.bus, &match.s, rule.c_str(), onResponse, &answer) < 0) {
        return std::nullopt;
    }

    MessageRef call;
    int r = sd_bus_message_new_method_call(bus.bus, &call.m, kPortal, kPortalPath, kEmail, "ComposeEmail");
    // ComposeEmail takes an empty parent window id, then options holding handle_token and
    // attachment_fds as an ah variant. Each step runs only while r is not negative, so the first
    // failure is kept.
    r = r < 0 ? r : sd_bus_message_append(call.m, "s", "");
    r = r < 0 ? r : sd_bus_message_open_container(call.m, 'a', "{sv}");
    r = r < 0 ? r : sd_bus_message_append(call.m, "{sv}", "handle_token", "s", token.c_str());
    r = r < 0 ? r : sd_bus_message_open_container(call.m, 'e', "sv");
    r = r < 0 ? r : sd_bus_message_append(call.m, "s", "attachment_fds");
    r = r < 0 ? r : sd_bus_message_open_container(call.m, 'v', "ah");
    r = r < 0 ? r : sd_bus_message_open_container(call.m, 'a', "h");
    for (int fd : fds.fds) {
        r = r < 0 ? r : sd_bus_message_append(call.m, "h", fd);
    }
    // Closes the h array, the variant, the dict entry and the options array, in that order.
    r = r < 0 ? r : sd_bus_message_close_container(call.m);
    r = r < 0 ? r : sd_bus_message_close_container(call.m);
    r = r < 0 ? r : sd_bus_message_close_container(call.m);
    r = r < 0 ? r : sd_bus_message_close_container(call.m);
    if (r < 0) {
        result.error = std::string("cannot build the portal request: ") + std::strerror(-r);
        return result;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    MessageRef reply;
    // Timeout of 25 s, in microseconds.
    r = sd_bus_call(bus.bus, call.m, 25 * 1000 * 1000ULL, &error, &reply.m);
    if (r < 0) {
        const bool fallBack = noPortal(error);
        if (!fallBack) {
            result.error = std::string("the portal refused the message: ") +
                           (error.message != nullptr ? error.message : std::strerror(-r));
        }
        sd_bus_error_free(&error);
        if (fallBack) {
            return std::nullopt;
        }
        return result;
    }
    // The portal answers once the mail client has the message (0), the user
    // dismissed it (1) or nothing could take it (2).
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    // A positive sd_bus_process result means a message was handled, so it is called again at once.
    // Zero means nothing is pending, and sd_bus_wait sleeps until traffic arrives or the remaining
    // time ends, clamped to 0.
    while (!answer.received && std::chrono::steady_clock::now() < deadline) {
        r = sd_bus_process(bus.bus, nullptr);
        if (r < 0) {
            break;
        }
        if (r == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            sd_bus_wait(bus.bus, static_cast<uint64_t>(std::max<long long>(0, left.count())));
        }
    }
    // No answer within 10 s and answer 1 (dismissed) both count as handed over; only 2 fails.
    if (!answer.received) {
        qv::diag::report("The mail portal gave no answer; the message is taken as handed over");
        result.handedOver = true;
    } else if (answer.response == 2) {
        result.error = "the portal found no mail client to take the message";
    } else {
        result.handedOver = true;
    }
    return result;
}

}  // namespace qv::desktop
