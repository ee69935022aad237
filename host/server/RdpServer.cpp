/*
 * Runs one RDP session on a pump thread of its own: listen() opens a FreeRDP listener and starts
 * run(), which waits for the first client, sets it up for TLS with every input and output request
 * taken and ignored, and then services the peer and its virtual channel manager until stop is
 * asked or the connection fails. Once the session is activated, run() opens the channel and
 * publishes it through the Peer's channel and the atomic channel_. waitForChannel, send, sendRaw
 * and reply run on other threads and reach the channel under the Peer's mutex, and disconnect
 * stops and joins the pump.
 */
#include "host/server/RdpServer.h"

#include <freerdp/channels/channels.h>
#include <freerdp/channels/wtsvc.h>
#include <freerdp/freerdp.h>
#include <freerdp/listener.h>
#include <freerdp/peer.h>
#include <freerdp/settings.h>
#include <winpr/ssl.h>
#include <winpr/synch.h>
#include <winpr/wtsapi.h>

#include <mutex>

namespace qv::host {

namespace {
// The same name is opened as the static channel and as the dynamic one.
constexpr char kChannelName[] = "CTXQVRX";

// Installed as the listener's PeerAccepted callback in listen(); declared here because Peer, which
// it reads, is defined only below.
BOOL onPeerAccepted(freerdp_listener* listener, freerdp_peer* peer);

// Makes the process-wide WTS API table and SSL setup happen once, however many servers listen.
std::once_flag gWtsApi;
}  // namespace

// Shared by the pump thread and the callers' threads; listen() hands its address to the listener
// through param4.
struct RdpServer::Peer {
    freerdp_listener* listener = nullptr;
    freerdp_peer* peer = nullptr;  // set on the pump thread when a client comes
    HANDLE vcm = nullptr;
    HANDLE channel = nullptr;
    HANDLE channelEvent = nullptr;
    bool announced = false;
    std::vector<uint8_t> announcement;
    std::mutex mutex;  // the announcement and the channel's state, between the threads
};

namespace {
// Called on the pump thread from the listener's CheckFileDescriptor. The first client is kept; any
// later one is freed while one is held, and TRUE is returned either way so the listener keeps
// running.
BOOL onPeerAccepted(freerdp_listener* listener, freerdp_peer* peer) {
    auto* state = static_cast<RdpServer::Peer*>(listener->param4);
    if (state->peer) {
        freerdp_peer_free(peer);  // one client at a time
        return TRUE;
    }
    state->peer = peer;
    return TRUE;
}
}  // namespace

RdpServer::RdpServer() : peer_(std::make_unique<Peer>()) {}

RdpServer::~RdpServer() {
    disconnect();
}

bool RdpServer::listen(const Options& options, std::string* error) {
    options_ = options;
    std::call_once(gWtsApi, [] {
        WTSRegisterWtsApiFunctionTable(FreeRDP_InitWtsApi());
        winpr_InitializeSSL(WINPR_SSL_INIT_DEFAULT);
    });
    peer_->listener = freerdp_listener_new();
    if (!peer_->listener) {
        *error = "cannot make a listener";
        return false;
    }
    // Set before Open so that any accepted client already finds its Peer.
    peer_->listener->param4 = peer_.get();
    peer_->listener->PeerAccepted = &onPeerAccepted;
    if (!peer_->listener->Open(peer_->listener, options.address.c_str(), options.port)) {
        *error = "cannot listen on " + options.address + ":" + std::to_string(options.port);
        freerdp_listener_free(peer_->listener);
        peer_->listener = nullptr;
        return false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void RdpServer::run() {
    Peer& s = *peer_;
    // Wait for one client.
    while (!stop_ && !s.peer) {
        HANDLE handles[32];
        DWORD count = s.listener->GetEventHandles(s.listener, handles, 32);
        if (count == 0 || WaitForMultipleObjects(count, handles, FALSE, 100) == WAIT_FAILED)
            break;
        if (!s.listener->CheckFileDescriptor(s.listener))
            break;
    }
    freerdp_peer* peer = s.peer;
    // gone_ lets waitForChannel give up at once instead of waiting out its whole limit.
    if (!peer || stop_) {
        gone_ = true;
        return;
    }
    peer->ContextSize = sizeof(rdpContext);
    if (!freerdp_peer_context_new(peer)) {
        gone_ = true;
        return;
    }
    rdpSettings* settings = peer->settings;
    freerdp_settings_set_string(settings, FreeRDP_CertificateFile, options_.certificate.c_str());
    freerdp_settings_set_string(settings, FreeRDP_PrivateKeyFile, options_.key.c_str());
    freerdp_settings_set_string(settings, FreeRDP_RdpKeyFile, options_.key.c_str());
    // TLS only, with NLA and standard RDP security off, so the certificate and key set above are
    // all the client negotiates against.
    settings->RdpSecurity = FALSE;
    settings->TlsSecurity = TRUE;
    settings->NlaSecurity = FALSE;
    settings->ColorDepth = 32;
    settings->SupportGraphicsPipeline = FALSE;
    // The client may send input, refresh and suppress-output requests: all taken, none used.
    settings->SuppressOutput = TRUE;
    settings->RefreshRect = TRUE;
    // Do-nothing handlers that return TRUE, so input and output requests never end the session.
    peer->input->SynchronizeEvent = [](rdpInput*, UINT32) -> BOOL { return TRUE; };
    peer->input->KeyboardEvent = [](rdpInput*, UINT16, UINT16) -> BOOL { return TRUE; };
    peer->input->UnicodeKeyboardEvent = [](rdpInput*, UINT16, UINT16) -> BOOL { return TRUE; };
    peer->input->MouseEvent = [](rdpInput*, UINT16, UINT16, UINT16) -> BOOL { return TRUE; };
    peer->input->ExtendedMouseEvent = [](rdpInput*, UINT16, UINT16, UINT16) -> BOOL { return TRUE; };
    peer->update->RefreshRect = [](rdpContext*, BYTE, const RECTANGLE_16*) -> BOOL { return TRUE; };
    peer->update->SuppressOutput = [](rdpContext*, BYTE, const RECTANGLE_16*) -> BOOL { return TRUE; };
    peer->PostConnect = [](freerdp_peer*) -> BOOL { return TRUE; };
    peer->Activate = [](freerdp_peer*) -> BOOL { return TRUE; };
    peer->Initialize(peer);
    s.vcm = WTSOpenServerA(reinterpret_cast<LPSTR>(peer->context));

    // Room for up to 32 peer handles plus the channel manager's event; the 50 ms wait keeps stop_
    // checked.
    while (!stop_) {
        HANDLE handles[34];
        DWORD count = peer->GetEventHandles(peer, handles, 32);
        if (count == 0)
            break;
        handles[count++] = WTSVirtualChannelManagerGetEventHandle(s.vcm);
        if (WaitForMultipleObjects(count, handles, FALSE, 50) == WAIT_FAILED)
            break;
        if (!peer->CheckFileDescriptor(peer) || !WTSVirtualChannelManagerCheckFileDescriptor(s.vcm))
            break;
        // The channel is tried only after activation and only until it is open; after that the
        // loop just pumps.
        if (!peer->activated || channel_.load())
            continue;
        HANDLE channel = nullptr;
        if (!options_.dynamic) {
            // A static channel can be opened only once the client has joined it during the
            // connection.
            if (WTSVirtualChannelManagerIsChannelJoined(s.vcm, kChannelName))
                channel = WTSVirtualChannelOpen(s.vcm, WTS_CURRENT_SESSION, const_cast<LPSTR>(kChannelName));
        } else if (WTSVirtualChannelManagerGetDrdynvcState(s.vcm) == DRDYNVC_STATE_READY) {
            // Dynamic channels are opened by the session's id, not by its channel manager.
            LPSTR info = nullptr;
            DWORD bytes = 0;
            if (WTSQuerySessionInformationA(s.vcm, WTS_CURRENT_SESSION, WTSSessionId, &info, &bytes) &&
                bytes == sizeof(ULONG)) {
                const ULONG session = *reinterpret_cast<ULONG*>(info);
                channel = WTSVirtualChannelOpenEx(session, const_cast<LPSTR>(kChannelName),
                                                  WTS_CHANNEL_OPTION_DYNAMIC);
            }
            WTSFreeMemory(info);
        }
        // Not ready yet: tried again on the next pass.
        if (!channel)
            continue;
        void* buffer = nullptr;
        DWORD bytes = 0;
        // The channel's event lets reply() wait for data; when the query fails channelEvent stays
        // null and reply() sleeps in short steps instead.
        if (WTSVirtualChannelQuery(channel, WTSVirtualEventHandle, &buffer, &bytes) &&
            bytes == sizeof(HANDLE))
            s.channelEvent = *static_cast<HANDLE*>(buffer);
        WTSFreeMemory(buffer);
        s.channel = channel;
        // channel_ is set last; it is what waitForChannel polls, and from now on the loop stops
        // opening.
        channel_ = channel;
    }
    // gone_ is set first so sendRaw and reply give up; the lock keeps them off the channel while
    // it is closed and the peer is freed.
    gone_ = true;
    std::lock_guard lock(s.mutex);
    if (s.channel)
        WTSVirtualChannelClose(s.channel);
    channel_ = nullptr;
    s.channel = nullptr;
    peer->Disconnect(peer);
    if (s.vcm)
        WTSCloseServer(s.vcm);
    freerdp_peer_context_free(peer);
    freerdp_peer_free(peer);
    s.peer = nullptr;
}

// Polls channel_ every 20 ms, then gives the time left, at least 1 ms, to reading the first
// message. With a 5000 ms limit and the channel open after 1200 ms, about 3800 ms remain for the
// announcement; with a null announcement it is read and thrown away.
bool RdpServer::waitForChannel(std::chrono::milliseconds limit, std::vector<uint8_t>* announcement,
                               std::string* error) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!channel_.load()) {
        if (gone_ || std::chrono::steady_clock::now() >= deadline) {
            *error =
                gone_ ? "the client went before the channel opened" : "no client opened the channel in time";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::vector<uint8_t> first;
    if (!reply(first, std::max(left, std::chrono::milliseconds(1)))) {
        *error = "the client sent no announcement";
        return false;
    }
    if (announcement)
        *announcement = std::move(first);
    return true;
}

// Writes the whole buffer as one message and succeeds only when every byte was written; the lock
// keeps the pump from closing the channel during the write.
bool RdpServer::sendRaw(const uint8_t* bytes, size_t length) {
    std::lock_guard lock(peer_->mutex);
    HANDLE channel = peer_->channel;
    if (!channel || gone_)
        return false;
    ULONG written = 0;
    return WTSVirtualChannelWrite(channel, reinterpret_cast<PCHAR>(const_cast<uint8_t*>(bytes)),
                                  static_cast<ULONG>(length), &written) &&
           written == length;
}

bool RdpServer::send(const uint8_t* record, uint16_t length) {
    return sendRaw(record, length);
}

// Keeps a 64 KiB buffer between calls. Each pass reads under the lock, and one successful read is
// one whole message copied into out. Otherwise it waits on the channel event up to 50 ms, or
// sleeps up to 5 ms, and gives up when there is no channel, the deadline passed or the client is
// gone.
bool RdpServer::reply(std::vector<uint8_t>& out, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    if (readBuffer_.size() < 65536)
        readBuffer_.resize(65536);
    for (;;) {
        HANDLE event;
        {
            std::lock_guard lock(peer_->mutex);
            HANDLE channel = peer_->channel;
            if (!channel)
                return false;
            ULONG read = 0;
            if (WTSVirtualChannelRead(channel, 0, reinterpret_cast<PCHAR>(readBuffer_.data()),
                                      static_cast<ULONG>(readBuffer_.size()), &read) &&
                read > 0) {
                out.assign(readBuffer_.data(), readBuffer_.data() + read);
                return true;
            }
            event = peer_->channelEvent;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline || gone_)
            return false;
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (event)
            WaitForSingleObject(event, static_cast<DWORD>(std::min<long long>(wait, 50)));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(wait, 5)));
    }
}

// The pump sees stop_ within one wait and is joined before the listener it uses is freed; a second
// call finds nothing to join or free, which is why the destructor can call it too.
void RdpServer::disconnect() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (peer_->listener) {
        peer_->listener->Close(peer_->listener);
        freerdp_listener_free(peer_->listener);
        peer_->listener = nullptr;
    }
}

}  // namespace qv::host
