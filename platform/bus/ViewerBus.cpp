/*
 * Speaks both sides of the viewer's method calls on the session bus through sd-bus. ViewerClient
 * opens its connection lazily, builds a call, sends it asynchronously and pumps the connection
 * until a reply or deadline, then sorts the outcome into Done, NoAnswer, NoBus or Refused.
 * ViewerService exports an object with Execute and Close, claims the well-known name, and is
 * driven by the caller through fd, wait and process. A Close call only raises a flag, so the close
 * callback runs inside process after the reply is flushed.
 */
#include "platform/bus/ViewerBus.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <cstring>

namespace qv::bus {
namespace {

using Clock = std::chrono::steady_clock;

// Filled by onReply; a non-null reply holds a reference that call must release or hand to its
// caller.
struct Pending {
    bool done = false;
    sd_bus_message* reply = nullptr;
};

// Invoked for error replies as well, so call reads the outcome from the message, not from this
// callback.
int onReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* pending = static_cast<Pending*>(userdata);
    pending->reply = sd_bus_message_ref(m);
    pending->done = true;
    return 0;
}

// sd-bus returns negative errno values, hence the negation for strerror.
std::string errnoText(const char* what, int r) {
    return std::string(what) + ": " + std::strerror(-r);
}

// Error names that mean nobody answered, as opposed to the service refusing; call maps them to
// NoAnswer and every other error name to Refused.
bool isNoAnswerError(const char* name) {
    if (name == nullptr) {
        return false;
    }
    for (const char* n : {SD_BUS_ERROR_NO_REPLY, SD_BUS_ERROR_TIMEOUT, SD_BUS_ERROR_SERVICE_UNKNOWN,
                          SD_BUS_ERROR_NAME_HAS_NO_OWNER, SD_BUS_ERROR_DISCONNECTED}) {
        if (std::strcmp(name, n) == 0) {
            return true;
        }
    }
    return false;
}

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD: a reason
// may quote a file name in another encoding, and the bus carries only UTF-8 texts.
std::string validUtf8(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The sequence length comes from the leading byte: 0xxxxxxx gives 1, 110xxxxx gives 2,
        // 1110xxxx gives 3, 11110xxx gives 4; a stray continuation byte gets 0. Example:
        // "\xC3\xA9" has c >> 5 == 6, so len is 2, the next byte passes the continuation test and
        // both bytes are copied.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // 0xC0 and 0xC1 can only start overlong forms, and bytes above 0xF4 would encode past
        // U+10FFFF.
        bool ok = len > 0 && i + len <= text.size() && !(c == 0xC0 || c == 0xC1 || c > 0xF4);
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (ok && len == 3) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // overlong, surrogates
        }
        if (ok && len == 4) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            // F0 followed by a byte below 0x90 is overlong; F4 followed by 0x90 or above is past
            // U+10FFFF.
            ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
        }
        if (ok && c == 0) {
            ok = false;  // a NUL would end the text
        }
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only the bad byte is skipped so decoding resumes right after it: "\xE2\x28" becomes
            // U+FFFD followed by "(".
            ++i;
        }
    }
    return out;
}

}  // namespace

// bus is opened by connect and dropped whenever a send fails or the connection is lost, so the
// next request reconnects; wait, when set, replaces sd_bus_wait in the reply loop.
struct ViewerClient::Impl {
    EventWait wait;
    sd_bus* bus = nullptr;

    ~Impl() { drop(); }
    void drop() {
        if (bus) {
            sd_bus_close_unref(bus);
            bus = nullptr;
        }
    }
    // Reuses a connection that is still open; a closed one is released and replaced by a fresh
    // one.
    bool connect(std::string& error) {
        if (bus && sd_bus_is_open(bus) > 0) {
            return true;
        }
        drop();
        const int r = sd_bus_open_user(&bus);
        if (r < 0) {
            bus = nullptr;
            error = errnoText("no session bus", r);
            return false;
        }
        return true;
    }

    // Sends a call and waits for its reply, the events running meanwhile. Takes the message.
    ViewerReply call(sd_bus_message* message, std::chrono::milliseconds timeout, sd_bus_message** replyOut) {
        ViewerReply out;
        Pending pending;
        sd_bus_slot* slot = nullptr;
        const auto usec = static_cast<uint64_t>(timeout.count()) * 1000u;
        int r = sd_bus_call_async(bus, &slot, message, onReply, &pending, usec);
        // The caller's reference is released on every path, so callers must not touch message
        // after passing it.
        sd_bus_message_unref(message);
        if (r < 0) {
            out.status = ViewerReply::Status::NoBus;
            out.error = errnoText("the session bus took no call", r);
            // Releasing the connection here makes the next connect open a new one.
            drop();
            return out;
        }
        // The bus library ends the call with a time-out error itself; the deadline only
        // guards against a connection that stops making progress.
        const auto deadline = Clock::now() + timeout + std::chrono::seconds(1);
        bool lost = false;
        // sd_bus_process returns a positive value while it still has work, so the loop keeps
        // processing without waiting; only when it is idle does it check the deadline and wait
        // briefly before looking again.
        while (!pending.done) {
            r = sd_bus_process(bus, nullptr);
            if (r < 0) {
                lost = true;
                break;
            }
            if (r > 0) {
                continue;
            }
            if (Clock::now() > deadline) {
                break;
            }
            if (wait) {
                wait(10);
            } else {
                sd_bus_wait(bus, 10000);
            }
        }
        sd_bus_slot_unref(slot);  // cancels the call when no reply came
        if (!pending.done) {
            // A processing error means the connection is gone (NoBus); reaching the deadline with
            // the connection intact is NoAnswer.
            out.status = lost ? ViewerReply::Status::NoBus : ViewerReply::Status::NoAnswer;
            out.error = lost ? "the session bus connection was lost" : "no answer in time";
            if (lost) {
                drop();
            }
            return out;
        }
        // An error reply becomes NoAnswer or Refused by its name; the error text prefers the
        // message, then the name.
        if (sd_bus_message_is_method_error(pending.reply, nullptr)) {
            const sd_bus_error* e = sd_bus_message_get_error(pending.reply);
            const char* name = e ? e->name : nullptr;
            out.status = isNoAnswerError(name) ? ViewerReply::Status::NoAnswer : ViewerReply::Status::Refused;
            out.error = e && e->message ? e->message : (name ? name : "refused");
            sd_bus_message_unref(pending.reply);
            return out;
        }
        out.status = ViewerReply::Status::Done;
        // With replyOut the reference moves to the caller, who must unref it.
        if (replyOut) {
            *replyOut = pending.reply;
        } else {
            sd_bus_message_unref(pending.reply);
        }
        return out;
    }

    // Returns null when the message cannot be built; every caller checks before use.
    sd_bus_message* newCall(const char* destination, const char* path, const char* interface,
                            const char* member) {
        sd_bus_message* m = nullptr;
        if (sd_bus_message_new_method_call(bus, &m, destination, path, interface, member) < 0) {
            return nullptr;
        }
        return m;
    }
};

ViewerClient::ViewerClient(EventWait wait) : impl_(std::make_unique<Impl>()) {
    impl_->wait = std::move(wait);
}

ViewerClient::~ViewerClient() = default;

// Asks the bus daemon whether the viewer's name has an owner; any failure, including no bus, reads
// as false.
bool ViewerClient::servicePresent() {
    std::string error;
    if (!impl_->connect(error)) {
        return false;
    }
    sd_bus_message* m = impl_->newCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "NameHasOwner");
    if (m == nullptr || sd_bus_message_append(m, "s", kViewerService) < 0) {
        sd_bus_message_unref(m);
        return false;
    }
    sd_bus_message* reply = nullptr;
    if (!impl_->call(m, std::chrono::seconds(2), &reply).ok()) {
        return false;
    }
    // The bus boolean is read into an int.
    int has = 0;
    const bool read = sd_bus_message_read(reply, "b", &has) >= 0;
    sd_bus_message_unref(reply);
    return read && has != 0;
}

// Returns 0 whenever the process id cannot be learned.
int ViewerClient::servicePid() {
    std::string error;
    if (!impl_->connect(error)) {
        return 0;
    }
    sd_bus_message* m = impl_->newCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "GetConnectionUnixProcessID");
    if (m == nullptr || sd_bus_message_append(m, "s", kViewerService) < 0) {
        sd_bus_message_unref(m);
        return 0;
    }
    sd_bus_message* reply = nullptr;
    if (!impl_->call(m, std::chrono::seconds(2), &reply).ok()) {
        return 0;
    }
    uint32_t pid = 0;
    const bool read = sd_bus_message_read(reply, "u", &pid) >= 0;
    sd_bus_message_unref(reply);
    return read ? static_cast<int>(pid) : 0;
}

// True only when the connection owning the viewer's name replies to a Ping within timeout.
bool ViewerClient::serviceAnswers(std::chrono::milliseconds timeout) {
    std::string error;
    if (!impl_->connect(error)) {
        return false;
    }
    sd_bus_message* m = impl_->newCall(kViewerService, kViewerObject, "org.freedesktop.DBus.Peer", "Ping");
    if (m == nullptr) {
        return false;
    }
    return impl_->call(m, timeout, nullptr).ok();
}

ViewerReply ViewerClient::execute(const std::string& command, std::chrono::milliseconds timeout,
                                  const PrintOptions& options) {
    ViewerReply out;
    if (!impl_->connect(out.error)) {
        return out;
    }
    sd_bus_message* m = impl_->newCall(kViewerService, kViewerObject, kViewerInterface, kViewerExecute);
    // The body is a byte array followed by an array of string pairs, matching the "aya(ss)"
    // signature Execute has in kVtable.
    bool built = m != nullptr && sd_bus_message_append_array(m, 'y', command.data(), command.size()) >= 0 &&
                 sd_bus_message_open_container(m, 'a', "(ss)") >= 0;
    for (size_t i = 0; built && i < options.size(); ++i) {
        built = sd_bus_message_append(m, "(ss)", options[i].first.c_str(), options[i].second.c_str()) >= 0;
    }
    built = built && sd_bus_message_close_container(m) >= 0;
    if (!built) {
        sd_bus_message_unref(m);
        out.error = "the command cannot be sent (not valid text)";
        out.status = ViewerReply::Status::Refused;
        return out;
    }
    return impl_->call(m, timeout, nullptr);
}

// No reply is asked for, so true means only that the call was handed to the connection and
// flushed, not that the viewer acted on it.
bool ViewerClient::requestClose() {
    std::string error;
    if (!impl_->connect(error)) {
        return false;
    }
    sd_bus_message* m = impl_->newCall(kViewerService, kViewerObject, kViewerInterface, kViewerClose);
    if (m == nullptr) {
        return false;
    }
    sd_bus_message_set_expect_reply(m, 0);
    const int r = sd_bus_send(impl_->bus, m, nullptr);
    sd_bus_message_unref(m);
    if (r < 0) {
        return false;
    }
    sd_bus_flush(impl_->bus);
    return true;
}

// ---- ViewerService

struct ViewerService::Impl {
    // closeAsked is raised by onCloseCall while sd_bus_process runs and consumed by process.
    ExecuteHandler execute;
    std::function<void()> onClose;
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    bool closeAsked = false;

    // The flushing close lets queued replies leave before the connection closes.
    ~Impl() {
        sd_bus_slot_unref(slot);
        if (bus) {
            sd_bus_flush_close_unref(bus);
        }
    }

    // Any part of the call that cannot be read becomes a kViewerFailed error reply. The handler
    // returns an empty string for success, otherwise a reason that is sent as the error text after
    // validUtf8.
    static int onExecute(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Impl*>(userdata);
        const void* bytes = nullptr;
        size_t size = 0;
        if (sd_bus_message_read_array(m, 'y', &bytes, &size) < 0) {
            return sd_bus_reply_method_errorf(m, kViewerFailed, "%s", "the command cannot be read");
        }
        const std::string text(static_cast<const char*>(bytes), size);
        PrintOptions options;
        if (sd_bus_message_enter_container(m, 'a', "(ss)") < 0) {
            return sd_bus_reply_method_errorf(m, kViewerFailed, "%s", "the print options cannot be read");
        }
        const char* name = nullptr;
        const char* value = nullptr;
        int r = 0;
        // sd_bus_message_read returns 0 at the end of the array; name and value are copied into
        // std::string by emplace_back.
        while ((r = sd_bus_message_read(m, "(ss)", &name, &value)) > 0) {
            options.emplace_back(name, value);
        }
        if (r < 0 || sd_bus_message_exit_container(m) < 0) {
            return sd_bus_reply_method_errorf(m, kViewerFailed, "%s", "the print options cannot be read");
        }
        // Without a handler every command is answered with success.
        const std::string why = self->execute ? self->execute(text, options) : std::string();
        if (!why.empty()) {
            return sd_bus_reply_method_errorf(m, kViewerFailed, "%s", validUtf8(why).c_str());
        }
        return sd_bus_reply_method_return(m, "");
    }

    // Defers onClose to process so it runs after this callback returns and the reply is flushed;
    // the reply is skipped for a caller that expects none, as requestClose does.
    static int onCloseCall(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Impl*>(userdata);
        self->closeAsked = true;
        if (sd_bus_message_get_expect_reply(m)) {
            sd_bus_reply_method_return(m, "");
        }
        return 1;
    }

    static const sd_bus_vtable kVtable[];
};

const sd_bus_vtable ViewerService::Impl::kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Execute", "aya(ss)", "", ViewerService::Impl::onExecute, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Close", "", "", ViewerService::Impl::onCloseCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

ViewerService::ViewerService(ExecuteHandler execute, std::function<void()> onClose)
    : impl_(std::make_unique<Impl>()) {
    impl_->execute = std::move(execute);
    impl_->onClose = std::move(onClose);
}

ViewerService::~ViewerService() = default;

// The object is exported before the name is claimed, so a call arriving on the new name already
// finds it. Flags 0 ask for neither replacement nor queueing: -EEXIST means another connection
// owns the name, -EALREADY that this one already does.
ViewerService::OpenResult ViewerService::open(std::string* error) {
    int r = sd_bus_open_user(&impl_->bus);
    if (r < 0) {
        impl_->bus = nullptr;
        if (error) {
            *error = errnoText("no session bus", r);
        }
        return OpenResult::NoBus;
    }
    r = sd_bus_add_object_vtable(impl_->bus, &impl_->slot, kViewerObject, kViewerInterface, Impl::kVtable,
                                 impl_.get());
    if (r >= 0) {
        r = sd_bus_request_name(impl_->bus, kViewerService, 0);
    }
    if (r == -EEXIST || r == -EALREADY) {
        if (error) {
            *error = std::string(kViewerService) + " is served by another process";
        }
        return OpenResult::NameTaken;
    }
    if (r < 0) {
        if (error) {
            *error = errnoText("the bus refused the name", r);
        }
        return OpenResult::NoBus;
    }
    return OpenResult::Serving;
}

// Runs sd_bus_process until it reports no more work, checking closeAsked after each step so
// onClose runs once per Close call. Returns false on a processing error or when the connection has
// closed.
bool ViewerService::process() {
    if (impl_->bus == nullptr) {
        return false;
    }
    for (;;) {
        const int r = sd_bus_process(impl_->bus, nullptr);
        if (r < 0) {
            return false;
        }
        if (impl_->closeAsked) {
            impl_->closeAsked = false;
            sd_bus_flush(impl_->bus);
            if (impl_->onClose) {
                impl_->onClose();
            }
        }
        if (r == 0) {
            break;
        }
    }
    return sd_bus_is_open(impl_->bus) > 0;
}

// A negative timeout waits without limit; otherwise milliseconds are converted to microseconds.
void ViewerService::wait(int timeoutMs) {
    if (impl_->bus) {
        sd_bus_wait(impl_->bus, timeoutMs < 0 ? UINT64_MAX : static_cast<uint64_t>(timeoutMs) * 1000u);
    }
}

// -1 before open and after an open that could not reach the bus.
int ViewerService::fd() const {
    return impl_->bus ? sd_bus_get_fd(impl_->bus) : -1;
}

}  // namespace qv::bus
