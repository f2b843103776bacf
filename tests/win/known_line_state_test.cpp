#include <gtest/gtest.h>

#include "link/serial_win32.h"

namespace {
DCB AllFlagsSet(DWORD rts, DWORD dtr) {
  DCB d{};
  d.DCBlength = sizeof d;
  d.BaudRate = 19200;
  d.ByteSize = 7;
  d.Parity = EVENPARITY;
  d.StopBits = TWOSTOPBITS;
  d.fBinary = FALSE;
  d.fParity = TRUE;
  d.fOutxCtsFlow = TRUE;
  d.fOutxDsrFlow = TRUE;
  d.fDsrSensitivity = TRUE;
  d.fTXContinueOnXoff = TRUE;
  d.fOutX = TRUE;
  d.fInX = TRUE;
  d.fErrorChar = TRUE;
  d.fNull = TRUE;
  d.fAbortOnError = TRUE;
  d.fRtsControl = rts & 3u;  // a two-bit field
  d.fDtrControl = dtr & 3u;
  d.XonChar = 0x11;
  d.XoffChar = 0x13;
  d.ErrorChar = '?';
  d.EofChar = 0x1A;
  d.EvtChar = 0x7E;
  d.XonLim = 100;
  d.XoffLim = 200;
  return d;
}
}  // namespace

TEST(ApplyKnownLineState, TurnsOffFlowControlAndDriverErrorHandling) {
  DCB d = AllFlagsSet(RTS_CONTROL_HANDSHAKE, DTR_CONTROL_HANDSHAKE);
  ApplyKnownLineState(d);
  EXPECT_EQ(1u, d.fBinary);
  EXPECT_EQ(0u, d.fOutX);
  EXPECT_EQ(0u, d.fInX);
  EXPECT_EQ(0u, d.fOutxCtsFlow);
  EXPECT_EQ(0u, d.fOutxDsrFlow);
  EXPECT_EQ(0u, d.fDsrSensitivity);
  EXPECT_EQ(0u, d.fErrorChar);
  EXPECT_EQ(0u, d.fNull);
  EXPECT_EQ(0u, d.fAbortOnError);
}

TEST(ApplyKnownLineState, LeavesTheRestAsRead) {
  DCB d = AllFlagsSet(RTS_CONTROL_ENABLE, DTR_CONTROL_ENABLE);
  ApplyKnownLineState(d);
  EXPECT_EQ(19200u, d.BaudRate);
  EXPECT_EQ(7, d.ByteSize);
  EXPECT_EQ(EVENPARITY, d.Parity);
  EXPECT_EQ(TWOSTOPBITS, d.StopBits);
  EXPECT_EQ(1u, d.fParity);
  EXPECT_EQ(1u, d.fTXContinueOnXoff);
  EXPECT_EQ(0x11, d.XonChar);
  EXPECT_EQ(0x13, d.XoffChar);
  EXPECT_EQ('?', d.ErrorChar);
  EXPECT_EQ(0x1A, d.EofChar);
  EXPECT_EQ(0x7E, d.EvtChar);
  EXPECT_EQ(100, d.XonLim);
  EXPECT_EQ(200, d.XoffLim);
}

TEST(ApplyKnownLineState, RtsAndDtrBecomePlainLines) {
  const struct {
    DWORD rtsBefore, dtrBefore, rtsAfter, dtrAfter;
  } cases[] = {
      {RTS_CONTROL_HANDSHAKE, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_ENABLE, DTR_CONTROL_ENABLE},
      {RTS_CONTROL_TOGGLE, DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE, DTR_CONTROL_ENABLE},
      {RTS_CONTROL_DISABLE, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, DTR_CONTROL_DISABLE},
      {RTS_CONTROL_ENABLE, DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE, DTR_CONTROL_DISABLE},
  };
  for (const auto& c : cases) {
    DCB d = AllFlagsSet(c.rtsBefore, c.dtrBefore);
    ApplyKnownLineState(d);
    EXPECT_EQ(c.rtsAfter, d.fRtsControl) << c.rtsBefore;
    EXPECT_EQ(c.dtrAfter, d.fDtrControl) << c.dtrBefore;
  }
}

TEST(BridgeLibrary, MissingLibraryIsAFailedCall) {
  // No CP210xRuntime.dll beside this program or in its working directory.
  uint8_t part = 0xAA;
  EXPECT_NE(0, DllPartNumber(INVALID_HANDLE_VALUE, &part));
  EXPECT_EQ(0xAA, part);
  EXPECT_NE(0, DllWriteLatch(INVALID_HANDLE_VALUE, 3, 3));
}

// The errors by which the serial driver says that its device has gone lose the port;
// the ones a present port gives (a time-out, a refused modem line) do not.
TEST(PortGone, ErrorsThatMeanTheDeviceHasGone) {
  const DWORD goneErrors[] = {ERROR_BAD_COMMAND,          ERROR_DEVICE_REMOVED, ERROR_ACCESS_DENIED,
                              ERROR_GEN_FAILURE,          ERROR_INVALID_HANDLE, ERROR_OPERATION_ABORTED,
                              ERROR_DEVICE_NOT_CONNECTED, ERROR_NOT_READY,      ERROR_IO_DEVICE};
  for (DWORD gone : goneErrors) {
    EXPECT_TRUE(ErrorMeansPortGone(gone)) << gone;
  }
  const DWORD presentErrors[] = {ERROR_SUCCESS,     ERROR_NOT_SUPPORTED, ERROR_INVALID_PARAMETER,
                                 ERROR_SEM_TIMEOUT, ERROR_IO_PENDING,    ERROR_MORE_DATA};
  for (DWORD present : presentErrors) {
    EXPECT_FALSE(ErrorMeansPortGone(present)) << present;
  }
}

// The reason is the system's own text, ready for a message that adds its full stop.
TEST(PortGone, ReasonIsTheSystemTextWithoutItsEnd) {
  const DWORD errors[] = {ERROR_BAD_COMMAND, ERROR_ACCESS_DENIED, ERROR_GEN_FAILURE, 0x7FFF1234u};
  for (DWORD error : errors) {
    const std::string text = PortErrorText(error);
    ASSERT_FALSE(text.empty()) << error;
    EXPECT_NE('.', text.back()) << text;
    EXPECT_EQ(std::string::npos, text.find_first_of("\r\n")) << text;
  }
  EXPECT_EQ("error 2147422772", PortErrorText(0x7FFF1234));
}
