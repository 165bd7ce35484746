/* libLumo.so, the printers' communication library: the twelve C functions a printer driver's caller binds by
 * name. Printer names are UTF-8 queue names of the printer table; "size" arguments are passed by address and
 * hold a byte count on entry. Results: 0 or a count above 0 for success, a negative LUMO_E_* code for
 * failure. */
#ifndef TALLYWICK_PLATFORM_LUMO_LUMO_H
#define TALLYWICK_PLATFORM_LUMO_LUMO_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TALLYWICK_BUILDING_LUMO)
#define LUMO_API __attribute__((visibility("default")))
#else
#define LUMO_API
#endif

/* Channel kinds. */
#define LUMO_CHANNEL_DIRECT 0x10010003  /* TCP; the long-lived channel, status queries */
#define LUMO_CHANNEL_COMMAND 0x10000005 /* TCP; one remote-mode command exchange */
#define LUMO_CHANNEL_SNMP 4             /* UDP; SNMPv1 datagrams sent and received as they are */

/* Attribute bits of a channel list entry; a kind is usable when all three are set. */
#define LUMO_ATTR_OPEN 0x1
#define LUMO_ATTR_SEND 0x2
#define LUMO_ATTR_RECEIVE 0x4

/* LumoSetOption / LumoGetOption: how long one LumoReceive call waits (int milliseconds, 1 to 1000) before it
 * answers 0 for "nothing yet". */
#define LUMO_OPTION_RECEIVE_SLICE 1

#define LUMO_OK 0
#define LUMO_E_NOT_READY -1  /* LumoInitialize has not been called (or every copy was released) */
#define LUMO_E_ARGUMENT -2   /* a null pointer, a size below 1, an unknown port number or option */
#define LUMO_E_NO_PRINTER -3 /* no such queue, or it has no device the library can reach */
#define LUMO_E_SIZE -4       /* no buffer or too small a buffer: *size is set to the bytes needed */
#define LUMO_E_KIND -5       /* the printer offers no channel of that kind */
#define LUMO_E_IO -6         /* cannot connect, send or read; the printer closed the connection */
#define LUMO_E_TIMEOUT -7    /* a wait outlasted its timeout */
#define LUMO_E_HANDLE -8     /* not an open channel */
#define LUMO_E_CANCELLED -9  /* LumoReceiveCancel ended the wait */
#define LUMO_E_PROTOCOL -10  /* the printer's answer was not what the protocol allows */

/* Counts initialisations: every LumoInitialize needs its LumoRelease; the last release closes every channel.
 * LumoRelease without an initialisation left gives LUMO_E_NOT_READY. */
LUMO_API int LumoInitialize(void);
LUMO_API int LumoRelease(void);

/* The printer's IEEE 1284 device ID text, zero-terminated. 0 on success; LUMO_E_SIZE (and *size = bytes
 * needed) when it does not fit. Asks the printer over its first device address, waiting up to 5 seconds. */
LUMO_API int LumoGetDeviceID(int port, const char* printerName, char* buffer, int* size);

/* The channel kinds the printer's devices offer, as 8-byte entries {kind, attribute bits}, 32-bit
 * little-endian. With no buffer or too small a *size: LUMO_E_SIZE and *size = bytes needed; else the number
 * of entries. */
LUMO_API int LumoGetAvailableChannel(int port, const char* printerName, void* buffer, int* size);

/* Opens a channel of a kind: a handle above 0 (never reused while the library stays loaded), or a failure
 * code. TCP kinds connect at once (3 seconds at most). */
LUMO_API int LumoOpenChannel(int port, const char* printerName, int kind);
LUMO_API int LumoCloseChannel(int channel);

LUMO_API int LumoSetOption(int channel, int option, const void* value, int size);
LUMO_API int LumoGetOption(int channel, int option, void* value, int* size);
/* Ends a LumoReceive that waits on the channel, now or the next one, with LUMO_E_CANCELLED. */
LUMO_API int LumoReceiveCancel(int channel);

/* Not one of the twelve: a caller binds it when the library has it. Ends every wait under way in the process
 * (connecting, sending, the device-ID and status questions, LumoReceive) with LUMO_E_CANCELLED, on every
 * channel and printer; a call that begins afterwards waits as usual. For a caller that is stopping: it may
 * call this again until its calls have returned. Always LUMO_OK. */
LUMO_API int LumoCancelWaits(void);

/* Asks the printer for its status: the buffer receives "@BDC ST" CR LF followed by the status block
 * (16-bit little-endian length, then fields of type, length, data). The byte count, cut to *size. Waits up to
 * 5 seconds. */
LUMO_API int LumoGetStatus(int channel, void* buffer, int* size);

/* Sends count bytes: on a TCP channel one remote-mode command, on the SNMP channel one datagram. */
LUMO_API int LumoSend(int channel, const void* data, int count);

/* One reply (TCP) or datagram (SNMP) of at most *size bytes: its byte count, 0 while nothing has arrived yet
 * (call again), LUMO_E_TIMEOUT once timeoutMs have passed since the first call of this wait, or another
 * failure. *size is left as it is. A longer TCP reply is handed out over several calls; a longer datagram is
 * cut. */
LUMO_API int LumoReceive(int channel, void* buffer, int* size, int timeoutMs);

#ifdef __cplusplus
}
#endif

#endif
