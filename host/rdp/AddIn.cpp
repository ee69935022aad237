// The RDP client add-in "ctxqvrx": xfreerdp loads it for /vc:ctxqvrx (static channel
// "CTXQVRX", through VirtualChannelEntryEx) or /dvc:ctxqvrx (dynamic channel of the
// same name, through DVCPluginEntry), and it hosts the driver library through a
// ChannelHost. Arguments after the name: driver:PATH, config:FILE, maxwrite:N.
#include <freerdp/dvc.h>
#include <freerdp/settings.h>
#include <freerdp/svc.h>
#include <winpr/stream.h>
#include <winpr/wlog.h>
#include <winpr/wtsapi.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "host/rdp/ChannelHost.h"

#define TAG "com.quorvex.ctxqvrx"

namespace {

using qv::host::ChannelHost;

// The same name is registered for the static channel and for the dynamic channel's listener.
constexpr const char* kChannelName = "CTXQVRX";

// Skips argv[0] (the add-in's own name) and any null entries. The remaining words go to
// ChannelHost::optionsFrom, so missing or empty arguments leave every option at its default.
ChannelHost::Options optionsFrom(const ADDIN_ARGV* args) {
    std::vector<std::string> words;
    if (args && args->argv)
        for (int i = 1; i < args->argc; ++i)
            if (args->argv[i])
                words.emplace_back(args->argv[i]);
    return ChannelHost::optionsFrom(words);
}

void logLine(const std::string& line) {
    WLog_INFO(TAG, "%s", line.c_str());
}

// What the driver thread writes through; shut before the channel it points at goes.
struct Gate {
    std::mutex mutex;
    // Set only once the channel is open, and cleared before it closes or is torn down. Writers
    // test it under the mutex, so no write starts after it is cleared, and clearing it waits for a
    // write already under way.
    bool open = false;
};

// ---- static channel

struct StaticChannel {
    CHANNEL_ENTRY_POINTS_FREERDP_EX entryPoints{};
    void* initHandle = nullptr;
    DWORD openHandle = 0;
    CHANNEL_DEF def{};
    ChannelHost::Options options;
    // The writer lambda captures this gate by shared_ptr and checks it before every write.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    // Built at entry. Destroyed at CHANNEL_EVENT_TERMINATED, or at once if registration fails.
    std::unique_ptr<ChannelHost> host;
};

// user is the StaticChannel handed to pVirtualChannelInitEx.
VOID VCAPITYPE staticOpenEvent(LPVOID user, DWORD, UINT event, LPVOID data, UINT32 length, UINT32,
                               UINT32 flags) {
    auto* channel = static_cast<StaticChannel*>(user);
    switch (event) {
        case CHANNEL_EVENT_DATA_RECEIVED:
            // Chunks of the server's messages: the host frames records from the stream, and
            // its driver thread is woken once a message is complete.
            if (channel && channel->host)
                channel->host->data(static_cast<const uint8_t*>(data), length,
                                    (flags & CHANNEL_FLAG_LAST) != 0);
            break;
        // In both events, data is the malloc'd copy passed as the last argument of
        // pVirtualChannelWriteEx, so it is freed whether the write went out or not.
        case CHANNEL_EVENT_WRITE_COMPLETE:
        case CHANNEL_EVENT_WRITE_CANCELLED:
            std::free(data);  // the copy handed to the write is ours again
            break;
        default:
            break;
    }
}

VOID VCAPITYPE staticInitEvent(LPVOID user, LPVOID initHandle, UINT event, LPVOID, UINT) {
    auto* channel = static_cast<StaticChannel*>(user);
    if (!channel)
        return;
    switch (event) {
        case CHANNEL_EVENT_CONNECTED: {
            // Kept for the writer and for the close at disconnect.
            channel->initHandle = initHandle;
            UINT rc = channel->entryPoints.pVirtualChannelOpenEx(initHandle, &channel->openHandle,
                                                                 channel->def.name, &staticOpenEvent);
            // On failure the gate stays shut and the host is never opened. Writes are then
            // refused, and CHANNEL_EVENT_DISCONNECTED skips the close.
            if (rc != CHANNEL_RC_OK) {
                WLog_ERR(TAG, "cannot open channel %s: %u", kChannelName, rc);
                break;
            }
            {
                // The gate opens before host->open(), so the announcement the driver thread writes
                // on Open finds it open.
                std::lock_guard lock(channel->gate->mutex);
                channel->gate->open = true;
            }
            channel->host->open();
            break;
        }
        case CHANNEL_EVENT_DISCONNECTED: {
            bool wasOpen;
            {
                std::lock_guard lock(channel->gate->mutex);
                // The flag is read and cleared in one locked step. The close below runs only for a
                // channel that really opened, and no write can reach a handle being closed.
                wasOpen = channel->gate->open;
                channel->gate->open = false;
            }
            if (wasOpen) {
                // Waits at most closeLimit for the driver thread to finish the close.
                channel->host->close();
                channel->entryPoints.pVirtualChannelCloseEx(channel->initHandle, channel->openHandle);
            }
            break;
        }
        case CHANNEL_EVENT_TERMINATED: {
            // The gate shuts first. Resetting the host then posts Quit and waits at most
            // closeLimit, and only after that is the StaticChannel deleted.
            std::lock_guard lock(channel->gate->mutex);
            channel->gate->open = false;
        }
            channel->host.reset();
            delete channel;
            break;
        default:
            break;
    }
}

// ---- dynamic channel

struct DynamicPlugin;

struct DynamicChannel {
    IWTSVirtualChannelCallback callback{};  // first: FreeRDP hands this pointer back
    IWTSVirtualChannel* channel = nullptr;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::unique_ptr<ChannelHost> host;
};

struct DynamicPlugin {
    // Must come first: the IWTSPlugin pointer FreeRDP passes back is cast straight to
    // DynamicPlugin.
    IWTSPlugin plugin{};  // first
    IWTSListenerCallback listenerCallback{};
    IWTSListener* listener = nullptr;
    ChannelHost::Options options;
};

// Recovers the plugin from its embedded listener callback by subtracting that member's offset. It
// holds only for the listenerCallback registered in dynamicInitialize.
DynamicPlugin* pluginOf(IWTSListenerCallback* callback) {
    return reinterpret_cast<DynamicPlugin*>(reinterpret_cast<char*>(callback) -
                                            offsetof(DynamicPlugin, listenerCallback));
}

// Hands over the stream's unread bytes. It returns OK even when the host drops them (for example,
// after the queue has given up), so the channel stays up.
UINT dynamicData(IWTSVirtualChannelCallback* callback, wStream* s) {
    auto* channel = reinterpret_cast<DynamicChannel*>(callback);
    if (channel && s)
        channel->host->data(Stream_Pointer(s), Stream_GetRemainingLength(s));
    return CHANNEL_RC_OK;
}

UINT dynamicOpen(IWTSVirtualChannelCallback* callback) {
    auto* channel = reinterpret_cast<DynamicChannel*>(callback);
    {
        std::lock_guard lock(channel->gate->mutex);
        channel->gate->open = true;
    }
    // As with the static channel, the gate opens before the host, so the announcement can be
    // written.
    channel->host->open();
    return CHANNEL_RC_OK;
}

UINT dynamicClose(IWTSVirtualChannelCallback* callback) {
    auto* channel = reinterpret_cast<DynamicChannel*>(callback);
    {
        std::lock_guard lock(channel->gate->mutex);
        channel->gate->open = false;
    }
    // close() waits at most closeLimit. The host is then destroyed and the channel freed, and
    // FreeRDP must not use this callback afterwards.
    channel->host->close();
    channel->host.reset();
    delete channel;
    return CHANNEL_RC_OK;
}

// Runs for each channel the server opens. Each one gets its own DynamicChannel, gate, ChannelHost
// and driver thread, built from the plugin's options.
UINT dynamicNewChannel(IWTSListenerCallback* listenerCallback, IWTSVirtualChannel* vc, BYTE*, BOOL* accept,
                       IWTSVirtualChannelCallback** callback) {
    auto* plugin = pluginOf(listenerCallback);
    auto* channel = new (std::nothrow) DynamicChannel;
    if (!channel)
        return CHANNEL_RC_NO_MEMORY;
    channel->channel = vc;
    channel->callback.OnDataReceived = &dynamicData;
    channel->callback.OnOpen = &dynamicOpen;
    channel->callback.OnClose = &dynamicClose;
    auto gate = channel->gate;
    channel->host = std::make_unique<ChannelHost>(
        plugin->options,
        [gate, vc](const uint8_t* bytes, size_t n) {
            std::lock_guard lock(gate->mutex);
            // The write happens inside the gate's lock, so dynamicClose clearing the flag waits
            // for a write already in progress.
            return gate->open && vc->Write(vc, static_cast<ULONG>(n), bytes, nullptr) == CHANNEL_RC_OK;
        },
        &logLine);
    *accept = TRUE;
    *callback = &channel->callback;
    return CHANNEL_RC_OK;
}

UINT dynamicInitialize(IWTSPlugin* p, IWTSVirtualChannelManager* manager) {
    auto* plugin = reinterpret_cast<DynamicPlugin*>(p);
    plugin->listenerCallback.OnNewChannelConnection = &dynamicNewChannel;
    // Each connection the server makes to kChannelName on this listener reaches dynamicNewChannel.
    return manager->CreateListener(manager, kChannelName, 0, &plugin->listenerCallback, &plugin->listener);
}

UINT dynamicTerminated(IWTSPlugin* p) {
    // Frees only the plugin. Each DynamicChannel is freed by its own dynamicClose.
    delete reinterpret_cast<DynamicPlugin*>(p);
    return CHANNEL_RC_OK;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL VCAPITYPE VirtualChannelEntryEx(PCHANNEL_ENTRY_POINTS_EX points,
                                                                            PVOID initHandle) {
    auto* ep = reinterpret_cast<CHANNEL_ENTRY_POINTS_FREERDP_EX*>(points);
    // The size and magic checks come first, because the code reads context and pExtendedData,
    // which only the FreeRDP extended entry points carry.
    if (!ep || ep->cbSize < sizeof(CHANNEL_ENTRY_POINTS_FREERDP_EX) ||
        ep->MagicNumber != FREERDP_CHANNEL_MAGIC_NUMBER) {
        WLog_ERR(TAG, "not loaded by a client that hands out the extended entry points");
        return FALSE;
    }
    auto* channel = new (std::nothrow) StaticChannel;
    if (!channel)
        return FALSE;
    channel->entryPoints = *ep;
    std::memcpy(channel->def.name, kChannelName, std::strlen(kChannelName) + 1);  // 7 characters and the NUL
    channel->def.options = CHANNEL_OPTION_INITIALIZED | CHANNEL_OPTION_ENCRYPT_RDP;
    // pExtendedData carries the add-in's arguments.
    channel->options = optionsFrom(static_cast<const ADDIN_ARGV*>(ep->pExtendedData));
    auto gate = channel->gate;
    channel->host = std::make_unique<ChannelHost>(
        channel->options,
        [gate, channel](const uint8_t* bytes, size_t n) {
            // The write is asynchronous: FreeRDP owns the copy until it hands it back.
            void* copy = std::malloc(n ? n : 1);
            if (!copy)
                return false;
            std::memcpy(copy, bytes, n);
            // Holding the lock across the write keeps CHANNEL_EVENT_DISCONNECTED from closing the
            // handle while the write is under way.
            std::lock_guard lock(gate->mutex);
            UINT rc = gate->open
                          ? channel->entryPoints.pVirtualChannelWriteEx(
                                channel->initHandle, channel->openHandle, copy, static_cast<ULONG>(n), copy)
                          : CHANNEL_RC_NOT_OPEN;
            // A failed or refused write never reached FreeRDP, so the copy is freed here. A
            // successful one is freed in staticOpenEvent.
            if (rc != CHANNEL_RC_OK)
                std::free(copy);
            return rc == CHANNEL_RC_OK;
        },
        &logLine);
    // One channel is defined, and channel comes back as user to staticInitEvent and
    // staticOpenEvent.
    UINT rc = ep->pVirtualChannelInitEx(channel, ep->context, initHandle, &channel->def, 1,
                                        VIRTUAL_CHANNEL_VERSION_WIN2000, &staticInitEvent);
    if (rc != CHANNEL_RC_OK) {
        WLog_ERR(TAG, "cannot register channel %s: %u", kChannelName, rc);
        // Destroying the host stops its thread before the StaticChannel it points at is deleted.
        channel->host.reset();
        delete channel;
        return FALSE;
    }
    return TRUE;
}

__attribute__((visibility("default"))) UINT DVCPluginEntry(IDRDYNVC_ENTRY_POINTS* points) {
    if (!points)
        return CHANNEL_RC_BAD_PROC;
    // If a plugin is already registered under this name, a second load returns OK without
    // registering another.
    if (points->GetPlugin(points, "ctxqvrx"))
        return CHANNEL_RC_OK;
    auto* plugin = new (std::nothrow) DynamicPlugin;
    if (!plugin)
        return CHANNEL_RC_NO_MEMORY;
    plugin->plugin.Initialize = &dynamicInitialize;
    plugin->plugin.Terminated = &dynamicTerminated;
    plugin->options = optionsFrom(points->GetPluginData(points));
    UINT rc = points->RegisterPlugin(points, "ctxqvrx", &plugin->plugin);
    // If registration fails, the plugin is freed here. If it succeeds, FreeRDP frees it later
    // through dynamicTerminated.
    if (rc != CHANNEL_RC_OK)
        delete plugin;
    return rc;
}

}  // extern "C"
