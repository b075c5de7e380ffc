#pragma once
// The socket layer under the GRV library: non-blocking TCP sockets, waited on in 250 ms slices,
// at most 64 sockets per wait. Only the library calls it.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <list>
#include <memory>

#include "transport/grv.h"

using grv_connection_list = std::list<std::unique_ptr<grv_connection>>;

constexpr int GRV_SLICE_MS = 250;
constexpr size_t GRV_MAX_WAIT_SOCKETS = 64;

// Result codes are defined over the Windows Sockets error numbers; a POSIX errno is first
// translated to the number that Windows reports for the same condition.
int grv_winsock_error(int posixError);
int32_t grv_map_socket_error(int winsockError);
int32_t grv_map_errno(int posixError);

// Starts a non-blocking connect: 0 when connected at once, GRV_E_WOULD_BLOCK while pending.
int32_t grv_socket_connect(grv_connection* connection);
// Starts every connection and waits, without a time limit, until none is pending. Returns how
// many of the pending ones connected, or a negative error of the wait itself.
int32_t grv_connect_all(grv_connection_list& connections);
int32_t grv_socket_close(grv_connection* connection);

// Reads up to `capacity` bytes into `buffer`, waiting (when a timeout is given) until `wanted`
// have arrived or the timeout is used up; the remaining timeout is written back.
int32_t grv_socket_receive(grv_connection* connection, uint8_t* buffer, size_t capacity,
                           size_t wanted, timespec* timeout);
// A connection with buffered or arriving bytes, or null when none turns up in time.
grv_connection* grv_wait_readable(grv_connection_list& connections, timespec* timeout);
// Sends every connection's buffered bytes; GRV_E_CHECK_NODES when one ended with a status.
int32_t grv_send_all(grv_connection_list& connections, timespec* timeout);
