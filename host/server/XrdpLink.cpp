#include "host/server/XrdpLink.h"

#include <dlfcn.h>

#include <thread>

#include "driver/protocol/Announcement.h"
#include "driver/protocol/Wire.h"

namespace qv::host {

using namespace qv::drv::wire;

std::optional<std::vector<uint8_t>> ReplyFramer::next() {
    for (;;) {
        if (buffer_.size() < 2)
            return std::nullopt;
        const uint16_t first = get16(buffer_.data());
        size_t length = 0;
        if (first == qv::drv::kAnnouncementSize) {
            length = qv::drv::kAnnouncementSize;
        } else if (first == kSignatureV2 || first == kSignatureV3) {
            length = v2::kReplySize;
        } else if (first == kSignatureV1) {
            if (buffer_.size() < 6)
                return std::nullopt;
            length = get16(buffer_.data() + 4);
            if (length < 6)
                length = 0;
        }
        if (length == 0) {
            ++dropped_;
            buffer_.erase(buffer_.begin());
            continue;
        }
        if (buffer_.size() < length)
            return std::nullopt;
        std::vector<uint8_t> message(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length));
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length));
        return message;
    }
}

// xrdp ships the library without a header: the calls as it exports them.
struct XrdpLink::Api {
    void* handle = nullptr;
    void* (*openEx)(unsigned int session, const char* name, unsigned int flags) = nullptr;
    int (*write)(void* channel, const char* buffer, unsigned int length, unsigned int* written) = nullptr;
    int (*read)(void* channel, unsigned int timeoutMs, char* buffer, unsigned int size,
                unsigned int* read) = nullptr;
    int (*close)(void* channel) = nullptr;
};

XrdpLink::XrdpLink() = default;

XrdpLink::~XrdpLink() {
    close();
    if (api_) {
        if (api_->handle)
            ::dlclose(api_->handle);
        delete api_;
    }
}

bool XrdpLink::open(std::string* error) {
    api_ = new Api;
    for (const char* path : {"libxrdpapi.so.0", "/usr/lib/x86_64-linux-gnu/xrdp/libxrdpapi.so.0",
                             "/usr/lib/xrdp/libxrdpapi.so.0"}) {
        if ((api_->handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL)))
            break;
    }
    if (!api_->handle) {
        *error = "xrdp's libxrdpapi is not installed (Debian package xrdp)";
        return false;
    }
    api_->openEx = reinterpret_cast<decltype(api_->openEx)>(::dlsym(api_->handle, "WTSVirtualChannelOpenEx"));
    api_->write = reinterpret_cast<decltype(api_->write)>(::dlsym(api_->handle, "WTSVirtualChannelWrite"));
    api_->read = reinterpret_cast<decltype(api_->read)>(::dlsym(api_->handle, "WTSVirtualChannelRead"));
    api_->close = reinterpret_cast<decltype(api_->close)>(::dlsym(api_->handle, "WTSVirtualChannelClose"));
    if (!api_->openEx || !api_->write || !api_->read || !api_->close) {
        *error = "libxrdpapi lacks the channel calls";
        return false;
    }
    // The session's channel server starts beside the session's own programs, so a
    // sender started with the session may ask before it listens: ask again for a while.
    for (int attempt = 0; attempt < 100 && !channel_; ++attempt) {
        channel_ = api_->openEx(0xFFFFFFFFu, "CTXQVRX", 0);
        if (!channel_)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!channel_) {
        *error = "xrdp did not open the channel CTXQVRX (is it allowed under [Channels]?)";
        return false;
    }
    return true;
}

bool XrdpLink::sendRaw(const uint8_t* bytes, size_t length) {
    if (!channel_)
        return false;
    size_t at = 0;
    int idle = 0;
    while (at < length) {
        unsigned int written = 0;
        if (!api_->write(channel_, reinterpret_cast<const char*>(bytes + at),
                         static_cast<unsigned int>(length - at), &written))
            return false;
        at += written;
        if (written == 0) {
            // The stream is full for now: wait a little, and give up after 30 s without progress.
            if (++idle > 30000)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            idle = 0;
        }
    }
    return true;
}

bool XrdpLink::send(const uint8_t* record, uint16_t length) {
    return sendRaw(record, length);
}

std::optional<std::vector<uint8_t>> XrdpLink::announcement(std::chrono::milliseconds limit) {
    // The client sent its block when the channel opened on its side, which may have been
    // before this session's channel server could take it: ask for it again.
    const uint8_t request[2] = {0x36, 0x01};
    if (!sendRaw(request, sizeof request))
        return std::nullopt;
    return next(limit, true);
}

bool XrdpLink::reply(std::vector<uint8_t>& out, std::chrono::milliseconds limit) {
    auto message = next(limit, false);
    if (!message)
        return false;
    out = std::move(*message);
    return true;
}

std::optional<std::vector<uint8_t>> XrdpLink::next(std::chrono::milliseconds limit, bool announcement) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    if (readBuffer_.size() < 65536)
        readBuffer_.resize(65536);
    auto& buffer = readBuffer_;
    for (;;) {
        while (auto message = framer_.next()) {
            const bool isBlock = message->size() == qv::drv::kAnnouncementSize;
            if (isBlock == announcement)
                return message;
            // A second copy of the block (the first one did arrive after all), or a reply
            // before the block: neither is what is asked for now.
        }
        if (!channel_)
            return std::nullopt;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return std::nullopt;
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        unsigned int read = 0;
        if (!api_->read(channel_, static_cast<unsigned int>(std::min<long long>(wait, 100)),
                        reinterpret_cast<char*>(buffer.data()), static_cast<unsigned int>(buffer.size()),
                        &read))
            return std::nullopt;  // the channel is gone
        framer_.feed(buffer.data(), read);
    }
}

void XrdpLink::close() {
    if (channel_ && api_ && api_->close)
        api_->close(channel_);
    channel_ = nullptr;
}

}  // namespace qv::host
