// The test's session manager: libSM's manager side on a thread of its own that owns every ICE call.
#include "SessionManager.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

// The transport layer of libICE listens on TCP (every interface) besides the local socket unless told not to;
// a test listens on the local socket only.
extern "C" int _IceTransNoListen(const char* protocol);

namespace tallywick::test
{

// Each callback gets back, as data, the SessionManager pointer that was passed to SmsInitialize
// and copied into every callback slot in NewClient; Self casts it back.
struct SessionManager::Callbacks {
    static SessionManager& Self(SmPointer data) { return *static_cast<SessionManager*>(data); }

    // libSM calls this once a connection has set up the session protocol. The mask enables all ten
    // callbacks filled in below. Recording the connection in m_clients is what lets Checkpoint,
    // EndSession and Drop reach it. Returning 1 accepts the client.
    static Status NewClient(SmsConn connection, SmPointer data, unsigned long* mask, SmsCallbacks* callbacks,
                            char** /*failureReason*/)
    {
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
                SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
                SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
                SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
        callbacks->register_client = {RegisterClient, data};
        callbacks->interact_request = {InteractRequest, data};
        callbacks->interact_done = {InteractDone, data};
        callbacks->save_yourself_request = {SaveYourselfRequest, data};
        callbacks->save_yourself_phase2_request = {SaveYourselfPhase2Request, data};
        callbacks->save_yourself_done = {SaveYourselfDone, data};
        callbacks->close_connection = {CloseConnection, data};
        callbacks->set_properties = {SetProperties, data};
        callbacks->delete_properties = {DeleteProperties, data};
        callbacks->get_properties = {GetProperties, data};
        Self(data).m_clients.push_back(connection);
        return 1;
    }
    static Status RegisterClient(SmsConn connection, SmPointer data, char* previousId)
    {
        // A fresh ID is generated even when the client offers a previousId, so a resuming client
        // is never handed its old ID back.
        char* id = SmsGenerateClientID(connection);
        SmsRegisterClientReply(connection, id);
        std::free(id);
        // A new client is asked to save its state at once, as the protocol requires.
        if (!previousId)
            SmsSaveYourself(connection, SmSaveLocal, False, SmInteractStyleNone, False);
        // Freed only after the null test above; free of a null pointer does nothing.
        std::free(previousId);
        // Counts every registration, new or resumed.
        ++Self(data).m_registered;
        return 1;
    }
    // Interaction is granted at once, with no queue of other clients to wait for.
    static void InteractRequest(SmsConn connection, SmPointer, int) { SmsInteract(connection); }
    static void InteractDone(SmsConn, SmPointer, Bool) {}
    // A client's own request for a save is ignored: no save round starts from it.
    static void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
    static void SaveYourselfPhase2Request(SmsConn connection, SmPointer)
    {
        // Phase 2 is granted immediately, without waiting for the other clients to finish phase 1.
        SmsSaveYourselfPhase2(connection);
    }
    static void SaveYourselfDone(SmsConn connection, SmPointer data, Bool)
    {
        // The count rises before the choice below. m_ending is read when the answer arrives, so a
        // client that finishes a checkpoint save after EndSession has been called is told to die
        // as well.
        ++Self(data).m_savesDone;
        if (Self(data).m_ending)
            SmsDie(connection);
        else
            SmsSaveComplete(connection);
    }
    static void CloseConnection(SmsConn connection, SmPointer data, int count, char** reasons)
    {
        // The reasons are freed here and the client is dropped; nothing else reads them.
        SmFreeReasons(count, reasons);
        Drop(Self(data), connection);
    }
    // Properties are discarded, freeing each one and then the array. This is why GetProperties
    // always answers with zero properties.
    static void SetProperties(SmsConn, SmPointer, int count, SmProp** properties)
    {
        for (int i = 0; i < count; ++i)
            SmFreeProperty(properties[i]);
        std::free(properties);
    }
    static void DeleteProperties(SmsConn, SmPointer, int count, char** names)
    {
        for (int i = 0; i < count; ++i)
            std::free(names[i]);
        std::free(names);
    }
    static void GetProperties(SmsConn connection, SmPointer) { SmsReturnProperties(connection, 0, nullptr); }
    // Only this user's programs reach the local socket: nobody else needs keeping out.
    static Bool AcceptHost(char*) { return True; }
    // libICE's own handlers end the process on a broken connection; a client that ends is normal here.
    static void IgnoreIoError(IceConn) {}
    static void IgnoreIceError(IceConn, Bool, int, unsigned long, int, int, IcePointer) {}
    static void IgnoreSmsError(SmsConn, Bool, int, unsigned long, int, int, SmPointer) {}

    static void Drop(SessionManager& self, SmsConn connection)
    {
        // Dropping a connection that is not in m_clients does nothing, so a later Drop of the same
        // connection (for example from the destructor) is harmless.
        const auto found = std::find(self.m_clients.begin(), self.m_clients.end(), connection);
        if (found == self.m_clients.end())
            return;
        self.m_clients.erase(found);
        // The ICE connection is fetched before SmsCleanUp, since the SmsConn is not used after its
        // cleanup.
        IceConn ice = SmsGetIceConnection(connection);
        SmsCleanUp(connection);
        Close(self, ice);
    }
    // Closes a connection that is no session client (any more).
    static void Close(SessionManager& self, IceConn ice)
    {
        // Does nothing for a connection not in m_connections. Shutdown negotiation is turned off,
        // so IceCloseConnection closes without first negotiating with the peer.
        const auto found = std::find(self.m_connections.begin(), self.m_connections.end(), ice);
        if (found == self.m_connections.end())
            return;
        self.m_connections.erase(found);
        IceSetShutdownNegotiation(ice, False);
        IceCloseConnection(ice);
    }
    // The connection broke: the client that used it is gone too.
    static void Broken(SessionManager& self, IceConn ice)
    {
        // Returns right after the first match: Drop erases from m_clients, which ends this loop's
        // iteration. With no match, the connection never became a session client and is only
        // closed.
        for (void* client : self.m_clients)
            if (SmsGetIceConnection(static_cast<SmsConn>(client)) == ice)
                return Drop(self, static_cast<SmsConn>(client));
        Close(self, ice);
    }
};

SessionManager::SessionManager()
{
    // These handlers are process-wide. They are installed before anything can fail, so libICE's
    // defaults never get to end the process.
    IceSetIOErrorHandler(Callbacks::IgnoreIoError);
    IceSetErrorHandler(Callbacks::IgnoreIceError);
    SmsSetErrorHandler(Callbacks::IgnoreSmsError);
    char error[256] = "";
    // On any failure below, m_whyNot is set and the thread is never started, so Running() stays
    // false.
    if (!SmsInitialize("Tallywick tests", "1.0", Callbacks::NewClient, this, Callbacks::AcceptHost,
                       sizeof error, error)) {
        m_whyNot = std::string("the session management library cannot start: ") + error;
        return;
    }
    // Called after SmsInitialize and before IceListenForConnections, so that the listening step
    // leaves TCP out.
    _IceTransNoListen("tcp");
    IceListenObj* listeners = nullptr;
    // Getting zero listeners counts as a failure too.
    if (!IceListenForConnections(&m_listenerCount, &listeners, sizeof error, error) || m_listenerCount == 0) {
        m_whyNot = std::string("cannot listen for session clients: ") + error;
        return;
    }
    m_listeners = listeners;
    for (int i = 0; i < m_listenerCount; ++i)
        IceSetHostBasedAuthProc(listeners[i], Callbacks::AcceptHost);
    // The composed ID list is copied into m_address, or left empty when none came back, and then
    // freed.
    char* address = IceComposeNetworkIdList(m_listenerCount, listeners);
    m_address = address ? address : "";
    std::free(address);
    // The wake pipe is non-blocking, so Serve's drain loop stops once the pipe is empty instead of
    // blocking.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_whyNot = "no pipe";
        return;
    }
    // The thread is started last, after every member it reads has been set.
    m_thread = std::thread([this] { Serve(); });
}

SessionManager::~SessionManager()
{
    // Stop is set before the wake byte is written, so the woken loop exits. Clients and
    // connections are touched only after the join, which keeps them to one thread at a time.
    if (m_thread.joinable()) {
        m_stop = true;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], "s", 1);
        m_thread.join();
    }
    // Each Drop erases the front entry and also closes its ICE connection, so the second loop
    // closes only connections that never became clients.
    while (!m_clients.empty())
        Callbacks::Drop(*this, static_cast<SmsConn>(m_clients.front()));
    while (!m_connections.empty())
        Callbacks::Close(*this, static_cast<IceConn>(m_connections.front()));
    if (m_listeners)
        IceFreeListenObjs(m_listenerCount, static_cast<IceListenObj*>(m_listeners));
    for (int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
}

void SessionManager::EndSession()
{
    // The flag is set before the byte is written. Serve reads m_ending only when the pipe is
    // readable, so the byte is what starts the round.
    m_ending = true;
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], "e", 1);
}

void SessionManager::Checkpoint()
{
    // Serve clears the flag with exchange, so several checkpoints made before it wakes become one
    // save round.
    m_checkpoint = true;
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], "c", 1);
}

void SessionManager::Serve()
{
    // The poll set is rebuilt on every pass, laid out as the wake pipe, then each listener, then a
    // snapshot of m_connections. The snapshot is taken because callbacks during message processing
    // add to and remove from m_connections. The 1 s timeout rechecks m_stop even when no byte
    // arrives.
    auto* listeners = static_cast<IceListenObj*>(m_listeners);
    bool endRequested = false;
    while (!m_stop) {
        std::vector<pollfd> fds;
        fds.push_back({m_wake[0], POLLIN, 0});
        for (int i = 0; i < m_listenerCount; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        const std::vector<void*> connections = m_connections;
        for (void* connection : connections)
            fds.push_back({IceConnectionNumber(static_cast<IceConn>(connection)), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 1000) <= 0)
            continue;
        if (fds[0].revents) {
            char bytes[16];
            // Every pending byte is drained, so several wakes cost one pass.
            while (::read(m_wake[0], bytes, sizeof bytes) > 0) {
            }
            if (m_checkpoint.exchange(false))
                for (void* client : m_clients)
                    SmsSaveYourself(static_cast<SmsConn>(client), SmSaveBoth, False, SmInteractStyleAny,
                                    False);
            // endRequested sends the shutdown save only once, to the clients present at that
            // moment. A client that registers later still gets RegisterClient's local save, and
            // its done answer is met with SmsDie.
            if (m_ending && !endRequested) {
                endRequested = true;
                for (void* client : m_clients)
                    SmsSaveYourself(static_cast<SmsConn>(client), SmSaveBoth, True, SmInteractStyleAny,
                                    False);
            }
        }
        for (int i = 0; i < m_listenerCount; ++i) {
            if (!fds[1 + i].revents)
                continue;
            IceAcceptStatus status;
            IceConn ice = IceAcceptConnection(listeners[i], &status);
            if (!ice)
                continue;
            // The connection's own handshake; the protocol setup that follows reaches NewClient.
            IceConnectStatus connect = IceConnectPending;
            // This loop blocks the manager's thread until the handshake is accepted, rejected or
            // fails with an I/O error.
            while ((connect = IceConnectionStatus(ice)) == IceConnectPending)
                if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError)
                    break;
            if (connect == IceConnectAccepted)
                m_connections.push_back(ice);
            else
                IceCloseConnection(ice);
        }
        for (size_t i = 0; i < connections.size(); ++i) {
            // The offset 1 + m_listenerCount lines the snapshot up with the order in which its
            // descriptors were pushed.
            if (!fds[1 + m_listenerCount + i].revents)
                continue;
            auto* ice = static_cast<IceConn>(connections[i]);
            if (std::find(m_connections.begin(), m_connections.end(), connections[i]) == m_connections.end())
                continue; // closed by a callback meanwhile
            // An I/O error means the peer is gone; Broken drops the client as well as the
            // connection.
            if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError)
                Callbacks::Broken(*this, ice);
        }
    }
}

} // namespace tallywick::test
