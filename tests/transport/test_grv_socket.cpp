// How the GRV socket layer names system socket errors.

#include <gtest/gtest.h>

#include <cerrno>

#include "transport/grv_socket.h"

// Pins grv_map_socket_error for Windows socket error numbers and grv_map_errno for POSIX errno
// values to the library's GRV_E_* codes, with 0 mapping to 0 in both. Several system errors share
// one code, as the three values for no resources or lost connection show. The last Windows row
// includes -1 among the values mapped to the general network code. In the POSIX table EINPROGRESS
// maps to WOULD_BLOCK and EALREADY to IN_PROGRESS, so the names do not line up one to one.
TEST(GrvSocketErrors, WindowsSocketNumbersMapToTheLibrarysCodes) {
  const std::pair<int, int32_t> table[] = {
      {0, 0},
      {8, GRV_E_NO_RESOURCES},       {10024, GRV_E_NO_RESOURCES},     {10055, GRV_E_NO_RESOURCES},
      {10013, GRV_E_PERMISSION},     {10014, GRV_E_BAD_BUFFER},       {10022, GRV_E_INVALID_CALL},
      {10035, GRV_E_WOULD_BLOCK},    {10037, GRV_E_IN_PROGRESS},      {10038, GRV_E_BAD_SOCKET},
      {10057, GRV_E_BAD_SOCKET},     {10058, GRV_E_BAD_SOCKET},       {10043, GRV_E_TCP_UNSUPPORTED},
      {10047, GRV_E_TCP_UNSUPPORTED}, {10048, GRV_E_ADDRESS_IN_USE},  {10049, GRV_E_ADDRESS_UNAVAILABLE},
      {10050, GRV_E_NETWORK_DOWN},   {10051, GRV_E_NETWORK_UNREACHABLE},
      {10052, GRV_E_CONNECTION_LOST}, {10053, GRV_E_CONNECTION_LOST}, {10054, GRV_E_CONNECTION_LOST},
      {10056, GRV_E_ALREADY_CONNECTED}, {10060, GRV_E_CONNECT_TIMEOUT}, {10061, GRV_E_REFUSED},
      {10065, GRV_E_HOST_UNREACHABLE}, {10093, GRV_E_NOT_INITIALIZED},
      {10064, GRV_E_NETWORK},        {10036, GRV_E_NETWORK},          {-1, GRV_E_NETWORK},
  };
  for (const auto& [winsock, code] : table) EXPECT_EQ(grv_map_socket_error(winsock), code) << winsock;
  // Fixes the numeric values of two codes, so a change to the constants' numbering is caught.
  EXPECT_EQ(static_cast<uint32_t>(GRV_E_NETWORK), 0xBAAD0004u);
  EXPECT_EQ(static_cast<uint32_t>(GRV_E_PERMISSION), 0xBAAD002Du);
}

TEST(GrvSocketErrors, PosixErrorsMeanWhatTheirWindowsCounterpartsMean) {
  const std::pair<int, int32_t> table[] = {
      {0, 0},
      {EINPROGRESS, GRV_E_WOULD_BLOCK},  // a connect still under way
      {EAGAIN, GRV_E_WOULD_BLOCK},
      {EALREADY, GRV_E_IN_PROGRESS},
      {ECONNREFUSED, GRV_E_REFUSED},
      {ETIMEDOUT, GRV_E_CONNECT_TIMEOUT},
      {ECONNRESET, GRV_E_CONNECTION_LOST},
      {EPIPE, GRV_E_CONNECTION_LOST},
      {ECONNABORTED, GRV_E_CONNECTION_LOST},
      {ENETUNREACH, GRV_E_NETWORK_UNREACHABLE},
      {EHOSTUNREACH, GRV_E_HOST_UNREACHABLE},
      {EADDRINUSE, GRV_E_ADDRESS_IN_USE},
      {EADDRNOTAVAIL, GRV_E_ADDRESS_UNAVAILABLE},
      {EBADF, GRV_E_BAD_SOCKET},
      {ENOTCONN, GRV_E_BAD_SOCKET},
      {EMFILE, GRV_E_NO_RESOURCES},
      {ENOBUFS, GRV_E_NO_RESOURCES},
      {EACCES, GRV_E_PERMISSION},
      {EINVAL, GRV_E_INVALID_CALL},
      {EISCONN, GRV_E_ALREADY_CONNECTED},
      {EIO, GRV_E_NETWORK},
  };
  for (const auto& [error, code] : table) EXPECT_EQ(grv_map_errno(error), code) << error;
}
